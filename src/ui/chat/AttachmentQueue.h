#pragma once

#include "model/Attachment.h"

#include <QList>
#include <QString>

#include <deque>
#include <optional>

namespace corvane {

// The composer's attachments in the order the user added them while some are still being built
// on a worker: a finished one waits until every one added before it has finished too. Main thread.
class AttachmentQueue
{
public:
    // What building one attachment came to: the attachment, or why there is none.
    struct Outcome {
        std::optional<Attachment> attachment;
        QString failure;
        bool alertOnFailure = true; // a pasted picture's failure is only logged
        // Pasted text that could not be kept in a file: it goes into the editor instead.
        std::optional<QString> inlineText;
    };

    // A place in line for an attachment being built.
    quint64 add();
    // The outcome of a place; an unknown ticket (already taken) is ignored.
    void finish(quint64 ticket, Outcome outcome);
    // The finished outcomes at the head of the line, in order, removed from it.
    QList<Outcome> takeReady();

    // Places still being built.
    int pendingCount() const;
    // Finished attachments still waiting for an earlier place.
    QList<Attachment> waitingAttachments() const;

private:
    struct Place {
        quint64 ticket = 0;
        std::optional<Outcome> outcome;
    };
    std::deque<Place> m_places;
    quint64 m_nextTicket = 1;
};

} // namespace corvane
