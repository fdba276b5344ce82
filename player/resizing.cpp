// The picture's changes of size: a zoom fits the window around the player,
// full screen moves the picture to a window of its own and back. Each way
// the picture at the new size is made before the screen shows it, where
// the picture can (MpvPicture::prepare()).
#include "picture/mpvpicture.h"
#include "player/fullscreenwindow.h"
#include "player/mpvplayer.h"
#include "x11/x11.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <utility>

void MpvPlayer::listenForPreparedPictures()
{
    m_fitBackstop.setSingleShot(true);
    m_fitBackstop.setInterval(kFitBackstopMs);
    connect(&m_fitBackstop, &QTimer::timeout, this, [this] {
        if (m_presentOn)
            presentFullScreen(false);
        else if (m_leaving)
            takeStageBack(false);
        else if (m_left)
            dropLeftWindow();
        else if (m_fitAfterPicture)
            fitWindow();
        else if (m_fit)
            finishFit(QSize(), false);
        else
            endFit();
    });
    connect(m_picture, &MpvPicture::prepared, this, [this](QSize pixels, bool ready) {
        if (m_presentOn)
            presentFullScreen(ready);
        else if (m_leaving)
            takeStageBack(ready);
        else
            finishFit(pixels, ready);
    });
    connect(m_picture, &MpvPicture::preparedUp, this, [this] {
        if (m_left)
            dropLeftWindow();
        if (m_fitAfterPicture) {
            m_fitBackstop.stop();
            fitWindow();
        }
    });
}

void MpvPlayer::setFullScreen(bool on)
{
    if (on == isFullScreen())
        return;
    // A picture still on its way back from full screen goes now.
    if (m_leaving)
        takeStageBack(false);
    if (m_left)
        dropLeftWindow();
    if (on) {
        auto* window = new FullScreenWindow;
        m_fullScreenWindow = window;
        connect(window, &FullScreenWindow::leaveRequested, this, [this] {
            if (!isFullScreen())
                return;
            setFullScreen(false);
            Q_EMIT fullScreenLeft();
        });
        // Going at once: the picture is taken back before the window goes,
        // also where it was on its way back already.
        connect(window, &FullScreenWindow::closing, this, [this] {
            if (isFullScreen())
                leaveFullScreen(false);
            else if (m_leaving)
                takeStageBack(false);
        });
        connect(window, &FullScreenWindow::closeRequested, this, [this] {
            // Closing the picture's screen closes the window hosting it.
            if (QWidget* host = this->window())
                host->close();
        });
        QScreen* const target = screen() ? screen() : QGuiApplication::primaryScreen();
        // The picture at the screen's size is made first, while the old one
        // stays on the screen: the full-screen window then shows with it.
        m_presentOn = target;
        if (m_picture->prepare(target->size() * target->devicePixelRatio())) {
            m_fitBackstop.start();
            return;
        }
        presentFullScreen(false);
    } else {
        leaveFullScreen(true);
    }
}

void MpvPlayer::presentFullScreen(bool ready)
{
    QScreen* const target = std::exchange(m_presentOn, nullptr);
    if (!m_fullScreenWindow || !target)
        return;
    m_fitBackstop.stop();
    // Where the picture window is first exposed, the screen keeps what it
    // showed (the old picture) until the prepared picture is put there, an
    // instant later: no black in between. Black again once the picture
    // leaves full screen.
    if (ready)
        x11::leaveExposedAreasAlone(m_picture);
    m_fullScreenWindow->present(m_stage, target);
    m_picture->endPrepare();
    m_picture->setPointerHidesWhenIdle(true);
}

void MpvPlayer::leaveFullScreen(bool withPicture)
{
    FullScreenWindow* const window = m_fullScreenWindow;
    m_fullScreenWindow = nullptr;
    m_picture->setPointerHidesWhenIdle(false);
    if (m_presentOn) {
        // Left before it showed: the picture prepared for it is dropped,
        // and the stage never went.
        m_presentOn = nullptr;
        m_fitBackstop.stop();
        m_picture->endPrepare();
    } else if (withPicture && window && window->isVisible() &&
               m_picture->prepare(size() * devicePixelRatioF())) {
        // The picture at the window's size is made first, while the
        // full-screen one stays on the screen; the stage keeps its place
        // meanwhile, whatever the window does.
        m_leaving = window;
        m_stageHeld = true;
        m_fitBackstop.start();
        return;
    }
    x11::fillNewAreasBlack(m_picture);
    if (window)
        window->giveBack(this);
    if (QWidget* top = this->window())
        top->activateWindow();
}

void MpvPlayer::takeStageBack(bool ready)
{
    FullScreenWindow* const window = std::exchange(m_leaving, nullptr);
    m_stageHeld = false;
    m_fitBackstop.stop();
    // Under the full-screen window, the picture window draws nothing of its
    // own where it is exposed: the window going leaves the full-screen
    // picture there until the prepared one is put again, an instant later.
    const bool kept = ready && window;
    if (kept)
        x11::leaveExposedAreasAlone(m_picture);
    if (window)
        window->release(this);
    else
        m_stage->setGeometry(rect());
    m_left = window;
    if (m_picture->endPrepare() && kept) {
        m_fitBackstop.start(); // the rest at preparedUp()
        return;
    }
    dropLeftWindow();
}

void MpvPlayer::dropLeftWindow()
{
    m_fitBackstop.stop();
    if (FullScreenWindow* const window = std::exchange(m_left, nullptr))
        window->giveBack(this);
    // After the window went (in order on the same connection): its going
    // left the full-screen picture's pixels where the picture is put again.
    x11::fillNewAreasBlack(m_picture);
    if (QWidget* top = this->window())
        top->activateWindow();
}

void MpvPlayer::resizeEvent(QResizeEvent* event)
{
    MediaPlayer::resizeEvent(event);
    if (!isFullScreen() && !m_stageHeld)
        m_stage->setGeometry(rect());
}

void MpvPlayer::resizeThenFit(const std::function<void()>& resize, std::function<void()> fit)
{
    // A zoom still waiting for its picture goes first, as it is.
    if (m_fit) {
        finishFit(QSize(), false);
        fitWindow();
    }
    if (isFullScreen()) {
        resize();
        fit();
        return;
    }
    const QSize before = size();
    // The control takes its new size now, as the caller reads it; the stage
    // and the picture keep theirs, and the control paints nothing new, so
    // that the screen shows the old picture until the new one is ready.
    m_stageHeld = true;
    setAutoFillBackground(false);
    resize();
    m_stageHeld = false;
    m_fit = std::move(fit);
    if (size() == before || !m_picture->prepare(size() * devicePixelRatioF())) {
        finishFit(QSize(), false);
        return;
    }
    m_fitBackstop.start();
}

void MpvPlayer::finishFit(QSize pixels, bool ready)
{
    if (!m_fit || m_fitAfterPicture)
        return;
    if (!pixels.isEmpty() && pixels != size() * devicePixelRatioF()) {
        // A size asked for before the last resize: the last one's answer
        // is coming.
        return;
    }
    m_fitBackstop.stop();
    setAutoFillBackground(true);
    endFit();
    QWidget* const window = this->window();
    if (!isFullScreen() && m_stage->size() != size()) {
        // The picture goes up with the resize, before the window manager
        // grows the window, and shows in its new parts the moment they
        // appear: neither black nor white in between.
        if (ready && window->windowHandle() && x11::leaveNewAreasAlone(m_picture)) {
            m_fittingWindow = window->windowHandle();
            m_fittingWindow->installEventFilter(this);
        }
        m_stage->setGeometry(rect());
    }
    // Right after the resize: the prepared picture goes up, and the window
    // grows once it has (preparedUp()); left unused otherwise.
    if (m_picture->endPrepare()) {
        m_fitAfterPicture = true;
        m_fitBackstop.start();
        return;
    }
    fitWindow();
}

void MpvPlayer::fitWindow()
{
    m_fitAfterPicture = false;
    if (!m_fit)
        return;
    QWidget* const window = this->window();
    const QSize windowBefore = window->size();
    std::exchange(m_fit, {})();
    m_fitTarget = window->size();
    // A window that keeps its size gets no answer from the window manager;
    // one that does not get the size asked for is let be after the backstop.
    if (m_fitTarget == windowBefore)
        endFit();
    else if (m_fittingWindow)
        m_fitBackstop.start();
}

void MpvPlayer::endFit()
{
    if (!m_fittingWindow)
        return;
    m_fittingWindow->removeEventFilter(this);
    m_fittingWindow = nullptr;
    x11::fillNewAreasBlack(m_picture);
}

bool MpvPlayer::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager's answer to the fit (it may come in steps): the
    // window has its size on the screen, and the picture was put in its new
    // parts, which were left alone until then.
    if (watched == m_fittingWindow && event->type() == QEvent::Resize && event->spontaneous() &&
        static_cast<QResizeEvent*>(event)->size() == m_fitTarget)
        endFit();
    return MediaPlayer::eventFilter(watched, event);
}
