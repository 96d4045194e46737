/*
 * Holds a working copy of the project's action list and writes changes to it through the store
 * context. Getters register the reader with one shared source, and methods that change the list,
 * the presets or the dragged id notify that source afterwards. During a drag only the working copy
 * is reordered; the stored sort numbers change on the drop. load must run first, since the list is
 * empty until then.
 */
#include "ui/sheets/ActionSettingsModel.h"

#include "model/Project.h"
#include "model/ProjectAction.h"
#include "platform/Log.h"
#include "platform/store/ModelContext.h"

#include <algorithm>

namespace corvane {

// The context is kept by reference, so it must outlive this model.
ActionSettingsModel::ActionSettingsModel(store::Ref<Project> project, store::ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_project(std::move(project))
    , m_context(context)
{
}

QStringList ActionSettingsModel::offeredSymbols()
{
    return { QStringLiteral("play.fill"),        QStringLiteral("hammer.fill"),
             QStringLiteral("wrench.fill"),      QStringLiteral("testtube.2"),
             QStringLiteral("terminal.fill"),    QStringLiteral("globe"),
             QStringLiteral("arrow.clockwise"),  QStringLiteral("shippingbox.fill"),
             QStringLiteral("bolt.fill"),        QStringLiteral("ant.fill"),
             QStringLiteral("doc.badge.gearshape"), QStringLiteral("server.rack"),
             QStringLiteral("cpu"),              QStringLiteral("leaf.fill"),
             QStringLiteral("flame.fill"),       QStringLiteral("gauge.with.dots.needle.33percent") };
}

void ActionSettingsModel::load()
{
    m_actions = m_project->sortedActions();
    m_presets = RunCommandPreset::detect(m_project->path());
    m_draggedActionId.reset();
    m_source.notifyChanged();
}

std::vector<store::Ref<ProjectAction>> ActionSettingsModel::actions() const
{
    m_source.access();
    return m_actions;
}

QList<RunCommandPreset> ActionSettingsModel::presets() const
{
    m_source.access();
    return m_presets;
}

std::optional<QUuid> ActionSettingsModel::draggedActionId() const
{
    m_source.access();
    return m_draggedActionId;
}

// Appends to both the context and the working list but neither saves nor notifies; the callers do
// that. The sort number is the list's size before the append, so with three actions the new one
// gets 3.
store::Ref<ProjectAction> ActionSettingsModel::makeAction(const QString &name, const QString &symbol,
                                                          const QString &script)
{
    auto action = store::make<ProjectAction>(name, symbol, script, qint64(m_actions.size()));
    action->setProject(m_project);
    m_context.insert(action);
    m_actions.push_back(action);
    return action;
}

void ActionSettingsModel::add(const QString &name, const QString &symbol, const QString &script)
{
    makeAction(name, symbol, script);
    save();
    m_source.notifyChanged();
}

void ActionSettingsModel::update(const store::Ref<ProjectAction> &action, const QString &name,
                                 const QString &symbol, const QString &script)
{
    action->setName(name);
    action->setSymbolName(symbol);
    action->setScript(script);
    // No notification is sent, because neither the list nor its order has changed. Views see the
    // edit through the action's own fields.
    save();
}

void ActionSettingsModel::duplicate(const store::Ref<ProjectAction> &action)
{
    makeAction(action->name() + QStringLiteral(" Copy"), action->symbolName(), action->script());
    renumber();
    save();
    m_source.notifyChanged();
}

void ActionSettingsModel::remove(const store::Ref<ProjectAction> &action)
{
    const QUuid id = action->id();
    // Taken out of the working list first, so renumber closes the gap and touches only the actions
    // that remain.
    std::erase_if(m_actions, [&id](const store::Ref<ProjectAction> &a) { return a->id() == id; });
    m_context.remove(action);
    renumber();
    save();
    m_source.notifyChanged();
}

void ActionSettingsModel::beginDrag(const QUuid &id)
{
    m_draggedActionId = id;
    m_source.notifyChanged();
}

// Runs for each row the drag enters, and does nothing without a drag of our own or over the
// dragged row itself.
void ActionSettingsModel::dropEntered(const QUuid &targetId)
{
    if (!m_draggedActionId || *m_draggedActionId == targetId)
        return;
    const auto indexOf = [this](const QUuid &id) {
        auto it = std::find_if(m_actions.begin(), m_actions.end(),
                               [&id](const store::Ref<ProjectAction> &a) { return a->id() == id; });
        return it == m_actions.end() ? -1 : int(it - m_actions.begin());
    };
    const int from = indexOf(*m_draggedActionId);
    const int to = indexOf(targetId);
    if (from < 0 || to < 0)
        return;
    // The dragged action takes the target's index.
    auto moved = m_actions[size_t(from)];
    // Both indexes were taken before the erase. Dragging A over C in A, B, C, D gives from 0 and
    // to 2: the erase leaves B, C, D and the insert gives B, C, A, D. The target index is at most
    // the shortened list's size, so the insert stays in range.
    m_actions.erase(m_actions.begin() + from);
    m_actions.insert(m_actions.begin() + to, moved);
    m_source.notifyChanged();
}

void ActionSettingsModel::performDrop()
{
    renumber();
    save();
    // With the id cleared here, the dragEnded call that follows a drop returns early and does not
    // reload the list.
    m_draggedActionId.reset();
    m_source.notifyChanged();
}

void ActionSettingsModel::dragEnded()
{
    if (!m_draggedActionId)
        return;
    m_draggedActionId.reset();
    // dropEntered left the sort numbers alone, so sorting by them again undoes the preview.
    m_actions = m_project->sortedActions();
    m_source.notifyChanged();
}

void ActionSettingsModel::done()
{
    save();
    Q_EMIT onDismiss();
}

void ActionSettingsModel::renumber()
{
    for (size_t i = 0; i < m_actions.size(); ++i) {
        // Only numbers that differ are written, so unmoved actions are not marked as changed.
        if (m_actions[i]->sortOrder() != qint64(i))
            m_actions[i]->setSortOrder(qint64(i));
    }
}

// A store exception ends here, so callers still notify their readers, and done still emits
// onDismiss.
void ActionSettingsModel::save()
{
    try {
        m_context.save();
    } catch (const std::exception &error) {
        // The changes stay in the context and are saved with its next save.
        clog("ActionSettings") << "Failed to save actions:" << error.what();
    }
}

} // namespace corvane
