#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <utility>

// A call that any thread may ask for and that runs on the receiver's thread
// (the GUI thread), queued: at most one is queued at a time, however many
// are asked for meanwhile. The call must read everything there is by then
// (every event, the latest frame), since the asks it stands for are not
// counted. The flag is cleared just before the call runs, so that an ask
// from then on queues the next one.
//
// Owned by the receiver: a call still queued when the receiver goes is
// dropped with it.
class QueuedOnce {
public:
    template <typename Call> void ask(QObject* receiver, Call call)
    {
        if (m_queued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            receiver,
            [this, call = std::move(call)] {
                m_queued = false;
                call();
            },
            Qt::QueuedConnection);
    }

private:
    std::atomic<bool> m_queued{false};
};
