/*
 * Resolves a caret wish against a row's actual text and holds the one focus request a host has
 * pending.
 */
#include "ui/planner/ChecklistFocus.h"

#include <algorithm>

namespace corvane {

int ChecklistCaret::offsetIn(const QString &text) const
{
    switch (kind) {
    case Kind::start:
        return 0;
    case Kind::end:
        return int(text.size());
    case Kind::position:
        // Offset 9 in a five-unit text gives 5.
        return std::clamp(offset, 0, int(text.size()));
    }
    return 0;
}

void ChecklistFocusState::setRequest(const std::optional<ChecklistFocus> &request)
{
    if (m_request == request)
        return;
    m_request = request;
    Q_EMIT requestChanged();
}

} // namespace corvane
