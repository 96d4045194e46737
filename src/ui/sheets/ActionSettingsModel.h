#pragma once

#include "git/RunCommandPreset.h"
#include "platform/ObservableSource.h"
#include "platform/store/Record.h"

#include <QObject>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace corvane {

class Project;
class ProjectAction;

namespace store {
class ModelContext;
}

// The logic of the project actions sheet: the working order of the project's actions, adding,
// editing, duplicating, deleting and drag reordering, each saved through the given context.
// Main thread only; every state read is observable.
class ActionSettingsModel : public QObject
{
    Q_OBJECT
public:
    ActionSettingsModel(store::Ref<Project> project, store::ModelContext &context, QObject *parent = nullptr);

    // The sixteen symbols the editor offers; the first is the default.
    static QStringList offeredSymbols();

    const store::Ref<Project> &project() const { return m_project; }
    // Reads the actions in stored order and detects the run-command presets of the folder.
    void load();

    std::vector<store::Ref<ProjectAction>> actions() const;
    QList<RunCommandPreset> presets() const;
    std::optional<QUuid> draggedActionId() const;

    void add(const QString &name, const QString &symbol, const QString &script);
    void update(const store::Ref<ProjectAction> &action, const QString &name, const QString &symbol,
                const QString &script);
    // A copy named "<name> Copy", appended last.
    void duplicate(const store::Ref<ProjectAction> &action);
    // Without confirmation.
    void remove(const store::Ref<ProjectAction> &action);

    // Dragging: the list on screen follows the pointer; only a drop on a row writes the order.
    void beginDrag(const QUuid &id);
    void dropEntered(const QUuid &targetId);
    void performDrop();
    // The drag ended without a drop on a row: the stored order comes back and no row stays dimmed.
    void dragEnded();

    // "Done": save, then onDismiss.
    void done();

Q_SIGNALS:
    void onDismiss();

private:
    void renumber();
    void save();
    store::Ref<ProjectAction> makeAction(const QString &name, const QString &symbol, const QString &script);

    store::Ref<Project> m_project;
    store::ModelContext &m_context;
    std::vector<store::Ref<ProjectAction>> m_actions;
    QList<RunCommandPreset> m_presets;
    std::optional<QUuid> m_draggedActionId;
    ObservableSource m_source;
};

} // namespace corvane
