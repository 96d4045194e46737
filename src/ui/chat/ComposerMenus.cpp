/*
 * Builds the composer's model and permission menus and decides which model a composer starts on.
 * The model menu keeps its picker rows and model descriptors in parallel lists, so a row number
 * from the picker can index the descriptors directly. The starting model is chosen from that same
 * ordered list, so hidden models drop out of the choice when the chat names its tool. Permission
 * modes are tied to their rows by position alone.
 */
#include "ui/chat/ComposerMenus.h"

#include <algorithm>

namespace corvane {

namespace {

// Appends each visible model to items and order together, which keeps row i and order[i] on the
// same model.
void appendGroup(ComposerModelMenu &menu, const QList<AgentModelDescriptor> &group,
                 const QSet<QString> &hiddenIds, bool divider)
{
    for (const AgentModelDescriptor &model : group) {
        if (hiddenIds.contains(model.id))
            continue;
        design::KestoPickerView::Item item;
        item.title = model.displayName;
        item.icon = model.iconName;
        menu.items << item;
        menu.order << model;
    }
    // A hidden group's divider still lands after the last item so far, so none is doubled.
    if (divider && !menu.items.isEmpty())
        menu.dividerIndices.insert(int(menu.items.size()) - 1);
}

} // namespace

ComposerModelMenu ComposerModelMenu::build(const QSet<QString> &hiddenIds)
{
    ComposerModelMenu menu;
    for (const AgentType type : { AgentType::claudeCode, AgentType::codex }) {
        QList<AgentModelDescriptor> current, others;
        for (const AgentModelDescriptor &model : AgentModelDescriptor::models(type))
            (model.isCurrentGeneration ? current : others) << model;
        // With two current models and one older one, dividers land after rows 1 and 2. If the
        // older one is hidden, both calls insert index 1 and the set keeps it once.
        appendGroup(menu, current, hiddenIds, !others.isEmpty());
        appendGroup(menu, others, hiddenIds, type == AgentType::claudeCode);
    }
    // The last group's divider would close the menu; it has none.
    menu.dividerIndices.remove(int(menu.items.size()) - 1);
    return menu;
}

// The default model may itself be hidden, so its lookup can fail too, and row 0 is then taken.
int ComposerModelMenu::selectionFor(const AgentModelDescriptor &selected) const
{
    int index = int(order.indexOf(selected));
    if (index < 0)
        index = int(order.indexOf(defaultComposerModel()));
    if (index < 0 && !order.isEmpty())
        index = 0;
    return index;
}

int ComposerModelMenu::indexOf(const QString &id) const
{
    for (int i = 0; i < order.size(); ++i) {
        if (order[i].id == id)
            return i;
    }
    return -1;
}

const AgentModelDescriptor &defaultComposerModel()
{
    // Built once, on the first call, and kept for the rest of the program, so the returned
    // reference stays valid. The written-out descriptor serves when the catalogue lacks the id.
    static const AgentModelDescriptor model = [] {
        if (auto found = AgentModelDescriptor::find(QStringLiteral("claude:claude-opus-4-8")))
            return *found;
        return AgentModelDescriptor { QStringLiteral("claude:claude-opus-4-8"), QStringLiteral("Opus 4.8"),
                                      QStringLiteral("claude-opus-4-8"), AgentType::claudeCode,
                                      QStringLiteral("claude"), true, QStringLiteral("Claude") };
    }();
    return model;
}

std::optional<QString> initialComposerModelId(const QList<AgentModelDescriptor> &order,
                                              const std::optional<QString> &chatModelId,
                                              const std::optional<QString> &chatAgentTypeRaw,
                                              const std::optional<QString> &profileDefaultId)
{
    // An empty tool name counts as none. On this path the ids are not checked against the menu, so
    // the result may be a model it does not list.
    if (!chatAgentTypeRaw || chatAgentTypeRaw->isEmpty())
        return chatModelId ? chatModelId : profileDefaultId;
    // Any name other than codex's raw value is taken as claudeCode.
    const AgentType tool
        = *chatAgentTypeRaw == rawValue(AgentType::codex) ? AgentType::codex : AgentType::claudeCode;
    // Both id and tool must match. A codex chat with a claude model and a claude profile default
    // fails both checks below and gets the first codex model in the menu.
    const auto listedFor = [&order, tool](const std::optional<QString> &id) {
        return id && std::any_of(order.begin(), order.end(), [&](const AgentModelDescriptor &model) {
                   return model.id == *id && model.agentType == tool;
               });
    };
    if (listedFor(chatModelId))
        return chatModelId;
    if (listedFor(profileDefaultId))
        return profileDefaultId;
    if (tool == AgentType::claudeCode && listedFor(defaultComposerModel().id))
        return defaultComposerModel().id;
    // The menu lists each tool's current generation first.
    for (const AgentModelDescriptor &model : order) {
        if (model.agentType == tool)
            return model.id;
    }
    // Reached when the menu holds no model of the chat's tool, for instance because all of them
    // are hidden.
    return std::nullopt;
}

QList<design::KestoPickerView::Item> permissionModeItems()
{
    auto item = [](const char *title, const char *icon, const char *tip) {
        design::KestoPickerView::Item i;
        i.title = QString::fromUtf8(title);
        i.icon = QString::fromUtf8(icon);
        i.toolTip = QString::fromUtf8(tip);
        return i;
    };
    // The order is fixed by permissionModeIndex() and permissionModeAt(): moving a row here means
    // changing both.
    return { item("Ask Permissions", "shield.lefthalf.filled", "Prompts for permission on first use of each tool"),
             item("Auto Accept Edits", "pencil.circle", "Auto-accepts file edit permissions, asks for commands"),
             item("Bypass Permissions", "checkmark.circle",
                  "Skips permission prompts except for protected directories") };
}

int permissionModeIndex(PermissionMode mode)
{
    switch (mode) {
    case PermissionMode::acceptEdits:
        return 1;
    case PermissionMode::acceptAll:
        return 2;
    case PermissionMode::ask:
        break;
    }
    return 0;
}

// The inverse of permissionModeIndex(): acceptAll gives 2, and 2 gives acceptAll again. An index
// of -1, as for no selection, falls to the asking mode.
PermissionMode permissionModeAt(int index)
{
    switch (index) {
    case 1:
        return PermissionMode::acceptEdits;
    case 2:
        return PermissionMode::acceptAll;
    default:
        return PermissionMode::ask;
    }
}

QString composerPlaceholder(const AgentModelDescriptor &model)
{
    return QStringLiteral("Message ") + model.displayName + QStringLiteral("...");
}

} // namespace corvane
