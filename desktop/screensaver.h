#pragma once

#include <QObject>
#include <QTimer>

#include <optional>

// Holds off the screensaver and the display's power saving while a movie
// runs. Where the desktop's session bus offers the freedesktop ScreenSaver
// service, it takes an inhibition there (released when no longer active);
// otherwise, on X11, it resets the X screensaver's idle timer every couple
// of seconds while active (also while the bus is slow to answer). Elsewhere
// it does nothing. Nothing here waits on the bus.
class ScreenSaverBlock final : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverBlock(QObject* parent = nullptr);
    ~ScreenSaverBlock() override;

    // Idempotent; cheap to call at every change of the play state.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    // How often the X idle timer is reset while active (ms).
    static constexpr int kResetIntervalMs = 2000;

private:
    void inhibitOnBus();
    void releaseOnBus();
    void startXReset();
    void resetXIdle();

    bool m_active = false;
    bool m_busFailed = false; // the bus gave no inhibition: use X from now on
    bool m_busPending = false;
    QTimer m_busWait; // X holds the screensaver off while the bus is slow to answer
    // The bus's inhibition while one is held. Any value is a valid cookie,
    // 0 included: the service numbers them as it likes.
    std::optional<quint32> m_cookie;
    QTimer m_xReset;
};
