#include "player/requestqueue.h"

#include <utility>

void RequestQueue::request(Verb verb, Send send, unsigned detail)
{
    if (m_waiting.isEmpty() && m_unanswered < m_bound) {
        sendNow(send);
        return;
    }
    // A burst (a person or a desktop's media keys faster than the engine
    // answers): the latest of each kind is what is wanted.
    m_waiting.removeIf([&](const Request& waiting) {
        const bool replaced = waiting.verb == verb && waiting.detail == detail;
        const bool forOldFile =
            verb == Verb::ChangeFile && (waiting.verb == Verb::Seek || waiting.verb == Verb::Ask);
        return replaced || forOldFile;
    });
    m_waiting.append({verb, detail, std::move(send)});
}

void RequestQueue::answered()
{
    if (m_unanswered > 0)
        --m_unanswered;
}

void RequestQueue::sendWaiting()
{
    while (!m_waiting.isEmpty() && m_unanswered < m_bound)
        sendNow(m_waiting.takeFirst().send);
}

void RequestQueue::sendNow(const Send& send)
{
    // A request the engine refused owes no answer.
    if (send() >= 0)
        ++m_unanswered;
}
