/*
 * Reorders the shared working list while a dot is dragged over other dots, and reports what was
 * dropped. dropEntered moves the dragged profile inside ProfileDotDragState, and performDrop later
 * reads that list as the new order; with no drag marked, it reads the dropped text as a project
 * id. Reports are queued on the context object and dropped if it is destroyed first. The state is
 * a plain pointer, so its owner must live at least as long as the context.
 */
#include "ui/profiles/ProfileDotDropDelegate.h"

#include <QMetaObject>
#include <QMimeData>

#include <algorithm>

namespace corvane {

namespace {

// dragText writes this prefix and performDrop recognises it. It also makes a dot's text 44
// characters long, so projectId can't take it for a project.
const QString kProfilePrefix = QStringLiteral("profile:");

bool isCanonicalUuidText(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The hyphens close groups of 8, 4, 4 and 4 characters, and 12 more follow: 32 digits and
        // 4 hyphens make 36. Braced or unhyphenated forms fail here.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                     || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

} // namespace

ProfileDotDropDelegate::ProfileDotDropDelegate(QUuid targetProfileId, ProfileDotDragState *state,
                                               QObject *context, ReorderCommitted onReorderCommitted,
                                               ProjectDrop onProjectDrop,
                                               std::function<void()> onStateChanged)
    : m_target(targetProfileId)
    , m_state(state)
    , m_context(context)
    , m_onReorderCommitted(std::move(onReorderCommitted))
    , m_onProjectDrop(std::move(onProjectDrop))
    , m_onStateChanged(std::move(onStateChanged))
{
}

bool ProfileDotDropDelegate::validateDrop(const QMimeData *mime)
{
    // Plain text itself: hasText() would also take a list of file addresses.
    return mime && mime->hasFormat(QStringLiteral("text/plain"));
}

bool ProfileDotDropDelegate::dropEntered()
{
    // Entering the dragged profile's own dot changes nothing, and neither does any dot while no
    // drag is marked.
    if (!m_state->draggedProfileId || *m_state->draggedProfileId == m_target)
        return false;
    auto &order = m_state->orderedProfiles;
    const QUuid dragged = *m_state->draggedProfileId;
    const auto from = std::find_if(order.begin(), order.end(),
                                   [&](const store::Ref<Profile> &p) { return p && p->id() == dragged; });
    const auto to = std::find_if(order.begin(), order.end(),
                                 [&](const store::Ref<Profile> &p) { return p && p->id() == m_target; });
    // Either profile may be absent from the working order; it then stays as it is.
    if (from == order.end() || to == order.end())
        return false;
    // The dragged profile ends at the target's index; those between shift toward its old place.
    if (from < to)
        std::rotate(from, from + 1, to + 1);
    else
        std::rotate(to, from, from + 1);
    if (m_onStateChanged)
        m_onStateChanged();
    return true;
}

bool ProfileDotDropDelegate::performDrop(const QMimeData *mime)
{
    // The row that would hear of the drop is gone.
    if (!m_context)
        return false;
    if (m_state->draggedProfileId) {
        // The order built while entering dots is what is committed, whichever dot takes the drop.
        QList<QUuid> ids;
        for (const auto &profile : m_state->orderedProfiles)
            if (profile)
                ids << profile->id();
        // Tells the drag's starter that the mark has to outlive the drag, because the queued call
        // below still needs it.
        m_state->commitPending = true;
        ProfileDotDragState *state = m_state;
        // The lambda holds copies instead of the delegate itself, which may be destroyed before
        // the call runs.
        QMetaObject::invokeMethod(
            m_context.data(),
            [context = m_context, state, ids, commit = m_onReorderCommitted, changed = m_onStateChanged] {
                if (!context)
                    return;
                if (commit)
                    commit(ids);
                // The commit callback can destroy the context, and the state with it, so this is
                // checked again before the state is touched.
                if (!context)
                    return;
                // The mark is cleared after the commit, so the row shows the working order until
                // the new one has been handed over; cleared earlier, the old order could flash up.
                state->draggedProfileId.reset();
                state->orderedProfiles.clear();
                state->commitPending = false;
                if (changed)
                    changed();
            },
            Qt::QueuedConnection);
        return true;
    }
    if (!validateDrop(mime))
        return false;
    const QString text = mime->text();
    // A dot of another row, a text that is not an id: taken, and nothing happens.
    if (text.startsWith(kProfilePrefix))
        return true;
    const auto id = projectId(text);
    if (!id)
        return true;
    QMetaObject::invokeMethod(
        m_context.data(),
        [context = m_context, projectId = *id, drop = m_onProjectDrop] {
            if (context && drop)
                drop(projectId);
        },
        Qt::QueuedConnection);
    return true;
}

QString ProfileDotDropDelegate::dragText(const QUuid &profileId)
{
    return kProfilePrefix + profileId.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> ProfileDotDropDelegate::projectId(const QString &text)
{
    if (!isCanonicalUuidText(text))
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString gives the null id both for a failed parse and for the all-zero id. Comparing with
    // the all-zero text keeps the second as a valid result.
    if (id.isNull() && text != QUuid().toString(QUuid::WithoutBraces))
        return std::nullopt;
    return id;
}

} // namespace corvane
