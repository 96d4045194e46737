#pragma once

#include "model/AgentModelDescriptor.h"
#include "model/PermissionMode.h"
#include "ui/design/KestoPickerView.h"

#include <QList>
#include <QSet>

#include <optional>

namespace corvane {

// The model menu: the catalogue of both tools with hidden ids left out, the current generation of
// each tool first, a divider after each group (never first, never doubled; none after the last).
struct ComposerModelMenu {
    QList<design::KestoPickerView::Item> items;
    QSet<int> dividerIndices;
    QList<AgentModelDescriptor> order; // one per item

    static ComposerModelMenu build(const QSet<QString> &hiddenIds);

    // Where `selected` stands, else the default model, else the first item; -1 in an empty menu.
    int selectionFor(const AgentModelDescriptor &selected) const;
    // The first item with this id, or -1.
    int indexOf(const QString &id) const;
};

// The model a new composer starts on: Opus 4.8 of `claude`.
const AgentModelDescriptor &defaultComposerModel();

// The model a chat's composer starts on, among the models of the menu (`order`). A chat that names
// its tool keeps to that tool, since its stored session id is that tool's: its own model when it
// is one of the tool's, else the profile's default when it is, else the tool's default model, else
// the tool's first listed model. A chat that names no tool takes its own model, else the
// profile's default. None leaves the composer as it is.
std::optional<QString> initialComposerModelId(const QList<AgentModelDescriptor> &order,
                                              const std::optional<QString> &chatModelId,
                                              const std::optional<QString> &chatAgentTypeRaw,
                                              const std::optional<QString> &profileDefaultId);

// The permission-mode menu's three fixed items: ask, acceptEdits, acceptAll.
QList<design::KestoPickerView::Item> permissionModeItems();
int permissionModeIndex(PermissionMode mode);
// 1 and 2 are the accepting modes; any other position asks.
PermissionMode permissionModeAt(int index);

// "Message " + the model's display name + "...".
QString composerPlaceholder(const AgentModelDescriptor &model);

} // namespace corvane
