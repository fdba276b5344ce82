#pragma once

#include <QSlider>

// The horizontal seek bar: whole seconds from 0 to its maximum.
//
// change() is raised by the user's changes only: once a drag ends with the
// value moved, a click on the groove (which puts the handle under the
// pointer and may go on as a drag), a key or the wheel. Values written by
// the program through writeValue()/writeMaximum() raise nothing.
class SeekBar final : public QSlider {
    Q_OBJECT
public:
    explicit SeekBar(QWidget* parent = nullptr);

    void writeValue(int seconds);
    void writeMaximum(int seconds);

Q_SIGNALS:
    // Any button; shift is the bit set of controls/shiftstate.h (Shift,
    // Ctrl, Alt);
    // x and y in twips.
    void mouseDown(int button, int shift, float x, float y);
    void change();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int valueAt(const QPoint& pos) const;
    bool m_programWrite = false;
};
