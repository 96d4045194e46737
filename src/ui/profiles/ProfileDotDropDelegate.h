#pragma once

#include "model/Profile.h"
#include "platform/store/Record.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace corvane {

// The dot row's drag mark, shared by the row and every dot's delegate.
struct ProfileDotDragState {
    // The working order, shown while a dot drag is marked.
    std::vector<store::Ref<Profile>> orderedProfiles;
    // The profile whose dot drag is marked.
    std::optional<QUuid> draggedProfileId;
    // A drop has handed the order on; the mark goes with the deferred commit.
    bool commitPending = false;
};

// The drop handling of one profile dot: a dot dragged over it takes its place in the working
// order, a dot dropped commits that order, and a project id dropped moves that project to the
// dot's profile. Both reports come on a later turn of the event loop than the drop.
class ProfileDotDropDelegate
{
public:
    using ReorderCommitted = std::function<void(const QList<QUuid> &profileIds)>;
    using ProjectDrop = std::function<void(const QUuid &projectId)>;

    ProfileDotDropDelegate(QUuid targetProfileId, ProfileDotDragState *state, QObject *context,
                           ReorderCommitted onReorderCommitted, ProjectDrop onProjectDrop,
                           std::function<void()> onStateChanged = {});

    const QUuid &targetProfileId() const { return m_target; }

    // Dots take plain text only.
    static bool validateDrop(const QMimeData *mime);
    // Moves the dragged profile to this dot's place; true when the working order changed.
    bool dropEntered();
    Qt::DropAction dropUpdated() const { return Qt::MoveAction; }
    void dropExited() { }
    // Whether the drop was taken: every text drop is, also one that later turns out unusable.
    bool performDrop(const QMimeData *mime);

    // "profile:" and the id, upper-case and hyphenated: what a dot drag carries.
    static QString dragText(const QUuid &profileId);
    // A project row's text: a canonical 36-character id (either case); none for anything else.
    static std::optional<QUuid> projectId(const QString &text);

private:
    QUuid m_target;
    ProfileDotDragState *m_state;
    QPointer<QObject> m_context;
    ReorderCommitted m_onReorderCommitted;
    ProjectDrop m_onProjectDrop;
    std::function<void()> m_onStateChanged;
};

} // namespace corvane
