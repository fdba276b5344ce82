#include "picture/picturemailbox.h"

#include <algorithm>
#include <utility>

PictureMailbox::PictureMailbox(bool direct) : m_direct(direct) {}

void PictureMailbox::frameArrived()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frame = true;
    }
    m_wake.notify_one();
}

void PictureMailbox::setView(const View& view, bool exposed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    note(view);
    m_exposed = exposed;
}

bool PictureMailbox::ask(const View& view)
{
    bool wakes = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        note(view);
        m_exposed = true;
        // Black on the direct way is the converter's, so that it reaches the
        // window in order with the pictures.
        wakes = !view.blank || m_direct;
        m_asked = m_asked || wakes;
    }
    if (wakes)
        m_wake.notify_one();
    return wakes;
}

bool PictureMailbox::askAgain(const View& view)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        note(view);
        m_exposed = true;
        if (!m_direct)
            return false;
        m_again = true;
    }
    m_wake.notify_one();
    return true;
}

void PictureMailbox::prepare(QSize pixels)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_prepare = pixels;
        m_preparing = true;
    }
    m_wake.notify_one();
}

void PictureMailbox::endPrepare()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!std::exchange(m_preparing, false))
            return;
        m_prepare = QSize();
        // The converter may be holding back: its next turn decides anew.
        m_asked = true;
    }
    m_wake.notify_one();
}

PictureMailbox::Taken PictureMailbox::take(const View& view)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_presentQueued = false;
    QImage image = std::exchange(m_ready, QImage());
    if (image.isNull())
        return {};
    // The window as the GUI thread sees it now may be ahead of its last ask
    // (a resize or blank change not asked yet): both must match.
    const bool fits = !view.blank && !m_blank && m_readyEpoch == m_epoch &&
                      image.size() == view.pixels && view.pixels == m_pixels;
    if (fits)
        return {std::move(image), false};
    keep(std::move(image));
    return {QImage(), true};
}

void PictureMailbox::giveBack(QImage image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    keep(std::move(image));
}

void PictureMailbox::drawnHeard()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drawnQueued = false;
}

bool PictureMailbox::direct() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_direct;
}

void PictureMailbox::quit()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
}

PictureMailbox::Turn PictureMailbox::next()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock,
                [this] { return m_quit || m_frame || m_asked || m_again || !m_prepare.isEmpty(); });
    Turn turn;
    if (m_quit) {
        turn.quit = true;
        return turn;
    }
    turn.frame = std::exchange(m_frame, false);
    turn.asked = std::exchange(m_asked, false);
    turn.again = std::exchange(m_again, false);
    turn.prepare = std::exchange(m_prepare, QSize());
    turn.preparing = m_preparing;
    turn.exposed = m_exposed;
    turn.blank = m_blank;
    turn.pixels = m_pixels;
    turn.window = m_window;
    turn.epoch = m_epoch;
    turn.direct = m_direct;
    if (!m_direct)
        turn.spare = std::exchange(m_spare, QImage());
    return turn;
}

bool PictureMailbox::hold(const Turn& turn, std::chrono::microseconds time)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Woken by every ask; a resize or blank change ends the hold at once, so
    // that the picture at the new size or black follows without delay. So
    // does a picture to prepare (a zoom, full screen): the held one goes
    // now, a little early, rather than hold up the new size.
    m_wake.wait_for(lock, time, [&] { return m_quit || !wanted(turn) || !m_prepare.isEmpty(); });
    return !m_quit && wanted(turn);
}

bool PictureMailbox::stillWanted(const Turn& turn) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return wanted(turn);
}

bool PictureMailbox::publish(const Turn& turn, QImage image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!wanted(turn)) {
        // The ask that changed the size or blank has asked anew.
        keep(std::move(image));
        return false;
    }
    // A picture the GUI thread has not taken yet is superseded: its image is
    // the next one converted into.
    keep(std::exchange(m_ready, std::move(image)));
    m_readyEpoch = turn.epoch;
    return !std::exchange(m_presentQueued, true);
}

bool PictureMailbox::drawnDirect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !std::exchange(m_drawnQueued, true);
}

void PictureMailbox::giveUpDirect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_direct = false;
    m_asked = true;
}

void PictureMailbox::note(const View& view)
{
    if (view.blank != m_blank) {
        m_blank = view.blank;
        ++m_epoch;
    }
    m_pixels = view.pixels;
    m_window = view.window;
}

bool PictureMailbox::wanted(const Turn& turn) const
{
    return turn.epoch == m_epoch && turn.pixels == m_pixels;
}

void PictureMailbox::keep(QImage image)
{
    // One spare is enough: the converter converts one picture at a time.
    if (m_spare.isNull() && !image.isNull())
        m_spare = std::move(image);
}

PictureMailbox::Turn::Work PictureMailbox::Turn::work(quint64 putEpoch, QSize prepared) const
{
    if (!prepare.isEmpty())
        return direct && shows() && window != 0 && !blank ? Work::Prepare : Work::Nothing;
    // The window is still at its old size: whatever came waits for it, so
    // that the prepared picture is there to put the moment it has grown.
    if (!prepared.isEmpty() && !blank) {
        if (preparing && pixels != prepared)
            return Work::Wait;
        if (pixels == prepared && shows() && window != 0 && (asked || again))
            return Work::PutPrepared;
    }
    if (!direct) {
        // Black on the image way is the GUI thread's own.
        return shows() && !blank && (asked || frame) ? Work::Convert : Work::Nothing;
    }
    if (!shows() || window == 0)
        return Work::Nothing;
    if (blank)
        return asked || again ? Work::Black : Work::Nothing;
    // An exposure alone: the picture on the window is still the engine's
    // current one, unless a blank change came since it was put.
    if (again && !asked && !frame && epoch == putEpoch)
        return Work::PutAgain;
    return asked || again || frame ? Work::Convert : Work::Nothing;
}

std::chrono::microseconds PictureMailbox::Turn::hold(std::int64_t nowUs) const
{
    // A picture asked for (a resize, an exposure) with no new frame is
    // wanted now. With one, the rendering has taken the new frame, and the
    // last one is gone: put now, it would come up to a frame period early
    // and the next interval would be that much longer.
    if (!frame || due <= 0)
        return std::chrono::microseconds(0);
    return std::clamp(std::chrono::microseconds(due - nowUs), std::chrono::microseconds(0),
                      kMostHeld);
}
