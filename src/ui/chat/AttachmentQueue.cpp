/*
 * Lets attachments finish in any order yet leave in the order they were added. A ticket from add()
 * names a place, finish() fills it and takeReady() drains the filled places at the front. With 1,
 * 2 and 3 added and 2 finished first, nothing leaves until 1 finishes; then 1 and 2 go together.
 */
#include "ui/chat/AttachmentQueue.h"

#include <algorithm>

namespace corvane {

quint64 AttachmentQueue::add()
{
    const quint64 ticket = m_nextTicket++;
    m_places.push_back(Place { ticket, std::nullopt });
    return ticket;
}

void AttachmentQueue::finish(quint64 ticket, Outcome outcome)
{
    const auto place = std::find_if(m_places.begin(), m_places.end(),
                                    [ticket](const Place &p) { return p.ticket == ticket; });
    // The first outcome stands: a second one for the same ticket is dropped.
    if (place != m_places.end() && !place->outcome)
        place->outcome = std::move(outcome);
}

QList<AttachmentQueue::Outcome> AttachmentQueue::takeReady()
{
    QList<Outcome> ready;
    // A failure fills its place too, so it does not hold up the ones behind it.
    while (!m_places.empty() && m_places.front().outcome) {
        ready.append(std::move(*m_places.front().outcome));
        m_places.pop_front();
    }
    return ready;
}

int AttachmentQueue::pendingCount() const
{
    return int(std::count_if(m_places.cbegin(), m_places.cend(), [](const Place &p) { return !p.outcome; }));
}

QList<Attachment> AttachmentQueue::waitingAttachments() const
{
    QList<Attachment> waiting;
    for (const Place &place : m_places)
        if (place.outcome && place.outcome->attachment)
            waiting.append(*place.outcome->attachment);
    return waiting;
}

} // namespace corvane
