#pragma once

#include <QObject>

class Vexlorin;

// Key preview for the main window: shows every key press and release meant
// for the main window (or for the player's full-screen picture) to the
// window's key handlers before the focused control gets it. The key is
// neither changed nor consumed.
class KeyPreview final : public QObject {
    Q_OBJECT
public:
    explicit KeyPreview(Vexlorin* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Vexlorin* m_window;
};
