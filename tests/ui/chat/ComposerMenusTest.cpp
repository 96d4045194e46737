/*
 * Checks the composer's model and permission pickers through real widgets: what the menus list,
 * what a pick changes and what survives when models are hidden. The hidden ids live in settings
 * shared by the composers, so one change rebuilds each open composer, which then keeps its model
 * or falls back to a visible one. The permission mode goes through the user defaults instead,
 * where a composer created later finds it. Picks are made by calling the picker's selection method
 * with an item index, so no menu has to be opened.
 */
#include "ChatTestSupport.h"

#include "ui/chat/ComposerMenus.h"
#include "ui/design/KestoPickerView.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

using namespace corvane;
using namespace corvane::test;
using design::KestoPickerView;

namespace {

class ComposerMenusTest : public ComposerTest
{
protected:
    // The menu as the user sees it: titles, "--" for a separator, "*" before the checked one.
    static QStringList menuText(KestoPickerView *picker)
    {
        // The caller owns the built menu. The row texts are copied out before it is destroyed
        // together with its actions.
        std::unique_ptr<QMenu> menu(picker->buildMenu());
        QStringList rows;
        for (QAction *a : menu->actions())
            rows << (a->isSeparator() ? QStringLiteral("--") : (a->isChecked() ? "*" : "") + a->text());
        return rows;
    }
    // This replaces the whole hidden set and does not add to it: ids left out become visible
    // again, and an empty list shows everything.
    void hide(const QStringList &ids) { settings->setHiddenModelIdsSet(QSet<QString>(ids.begin(), ids.end())); }
};

TEST_F(ComposerMenusTest, ModelMenuTable)
{
    auto composer = makeComposer();
    EXPECT_EQ(menuText(composer->modelSelector()),
              QStringList({ "*Opus 4.8", "Sonnet 4.6", "Haiku 4.5", "--", "Opus 4.7", "Opus 4.6", "Opus 4.5",
                            "Opus 4.1", "Sonnet 4.5", "--", "GPT-5.5", "GPT-5.4", "GPT-5 Codex", "--", "o3",
                            "o4-mini" }));
    // Separators take no place in items(), so indexes count models alone: the eight Claude models
    // are 0 to 7 and the codex ones 8 to 12. Index 10 is therefore GPT-5 Codex, although three
    // separators also appear in the menu text.
    const auto items = composer->modelSelector()->items();
    EXPECT_EQ(items[0].icon, QString("claude"));
    EXPECT_EQ(items[7].icon, QString("claude"));
    EXPECT_EQ(items[8].icon, QString("chatgpt"));
    EXPECT_EQ(items[12].icon, QString("chatgpt"));
    EXPECT_EQ(composer->modelSelector()->titleText(), QString("Opus 4.8"));
    EXPECT_EQ(composer->modelSelector()->shownIconName(), QString("claude"));
    EXPECT_EQ(composer->modelSelector()->iconCornerStyle(), KestoPickerView::IconCornerStyle::squircle);
    EXPECT_EQ(composer->modelOrder().size(), 13);

    // Picking reads the order and renames the placeholder; nothing is reported.
    composer->modelSelector()->menuItemSelected(10);
    EXPECT_EQ(composer->selectedModel().id, QString("codex:gpt-5-codex"));
    EXPECT_EQ(composer->placeholderLabel()->text(), QString("Message GPT-5 Codex..."));
    EXPECT_TRUE(delegate.modes.isEmpty());
}

// The tools' marks are painted by the design system, not loaded as assets: the picker shows them.
TEST_F(ComposerMenusTest, ModelPickerDrawsTheToolMark)
{
    auto composer = makeComposer();
    // One model per tool is enough, as the mark depends on the tool.
    for (const char *id : { "claude:claude-opus-4-8", "codex:o3" }) {
        SCOPED_TRACE(id);
        composer->selectModel(QString::fromLatin1(id));
        KestoPickerView *picker = composer->modelSelector();
        const QImage image = picker->grab().toImage();
        // The pixel near the corner stands for the background, so it must lie outside the mark.
        // Anything in the title's left margin that differs from it counts as ink.
        const QColor background = image.pixelColor(1, 1);
        // The mark sits before the title: some ink in the first 22 columns.
        const int titleLeft = 22;
        int ink = 0;
        for (int x = 0; x < titleLeft; ++x) {
            for (int y = 0; y < image.height(); ++y)
                ink += image.pixelColor(x, y) != background;
        }
        // The threshold asks for a visible drawing, not a particular shape, so a few stray pixels
        // do not pass for a mark.
        EXPECT_GT(ink, 10);
    }
}

TEST_F(ComposerMenusTest, HidingModelsRebuildsEveryComposerKeepingItsChoice)
{
    auto first = makeComposer();
    auto second = makeComposer();
    first->selectModel(QString("codex:gpt-5.4"));
    second->selectModel(QString("claude:claude-sonnet-4-5-20250929"));

    // The first composer loses its model and falls back to the default, Opus 4.8. The second one's
    // model is still visible, so the rebuild must leave it alone.
    hide({ "codex:gpt-5.4" });
    EXPECT_EQ(first->selectedModel().id, QString("claude:claude-opus-4-8"));
    EXPECT_EQ(first->placeholderLabel()->text(), QString("Message Opus 4.8..."));
    EXPECT_EQ(second->selectedModel().id, QString("claude:claude-sonnet-4-5-20250929"));
    EXPECT_FALSE(menuText(second->modelSelector()).contains("GPT-5.4"));

    // Now the default that the first composer fell back to is hidden as well, so the fallback
    // moves on to the menu order.
    hide({ "codex:gpt-5.4", "claude:claude-opus-4-8" });
    EXPECT_EQ(first->selectedModel().id, QString("claude:claude-sonnet-4-6")); // the first visible

    // Every Claude model hidden: the codex groups keep their separator, none comes first.
    QStringList claude;
    for (const auto &m : AgentModelDescriptor::models(AgentType::claudeCode))
        claude << m.id;
    // GPT-5.4 is not in this set and so returns to the menu.
    hide(claude);
    EXPECT_EQ(menuText(first->modelSelector()),
              QStringList({ "*GPT-5.5", "GPT-5.4", "GPT-5 Codex", "--", "o3", "o4-mini" }));
    // Neither the choice nor the default is left: the first visible model.
    EXPECT_EQ(first->selectedModel().id, QString("codex:gpt-5.5"));

    // The old group hidden too: no separator is left dangling at the end.
    hide(claude + QStringList { "codex:o3", "codex:o4-mini" });
    EXPECT_EQ(menuText(first->modelSelector()), QStringList({ "*GPT-5.5", "GPT-5.4", "GPT-5 Codex" }));
}

TEST_F(ComposerMenusTest, HidingEverythingKeepsTheChoiceAndUnknownIdsChangeNothing)
{
    auto composer = makeComposer();
    composer->selectModel(QString("codex:o3"));
    QStringList all;
    for (const auto &m : AgentModelDescriptor::catalogue())
        all << m.id;
    // With no visible model there is nothing to fall back to, so the composer keeps a choice that
    // its own menu no longer lists.
    hide(all);
    EXPECT_TRUE(composer->modelOrder().isEmpty());
    EXPECT_TRUE(composer->modelSelector()->items().isEmpty());
    EXPECT_EQ(composer->selectedModel().id, QString("codex:o3"));

    hide({});
    EXPECT_EQ(composer->selectedModel().id, QString("codex:o3"));

    // Hiding GPT-5.5 makes a known id unselectable: the selection accepts visible models, so a
    // hidden id is ignored just like an unknown one. The status text shows that an ignored id does
    // not touch the placeholder either.
    hide({ "codex:gpt-5.5" });
    composer->setDisabled(true, QString("Initializing agent..."));
    for (const char *id : { "codex:gpt-5.5", "claude:nonexistent", "" }) {
        composer->selectModel(QString::fromLatin1(id));
        EXPECT_EQ(composer->selectedModel().id, QString("codex:o3"));
        EXPECT_EQ(composer->placeholderLabel()->text(), QString("Initializing agent..."));
    }
    // Passing no id also leaves the choice as it was and does not reset it to the default.
    composer->selectModel(std::nullopt);
    EXPECT_EQ(composer->selectedModel().id, QString("codex:o3"));
    // A known id replaces even a status.
    composer->selectModel(QString("claude:claude-haiku-4-5-20251001"));
    EXPECT_EQ(composer->placeholderLabel()->text(), QString("Message Haiku 4.5..."));
}

TEST_F(ComposerMenusTest, PermissionMenuStoresTheModeAndStaysUsableWhileLocked)
{
    auto composer = makeComposer();
    KestoPickerView *picker = composer->permissionModeSelector();
    EXPECT_EQ(menuText(picker), QStringList({ "*Ask Permissions", "Auto Accept Edits", "Bypass Permissions" }));
    const auto items = picker->items();
    EXPECT_EQ(items[0].icon, QString("shield.lefthalf.filled"));
    EXPECT_EQ(items[1].icon, QString("pencil.circle"));
    EXPECT_EQ(items[2].icon, QString("checkmark.circle"));
    EXPECT_EQ(items[2].toolTip, QString("Skips permission prompts except for protected directories"));
    EXPECT_EQ(picker->iconCornerStyle(), KestoPickerView::IconCornerStyle::plain);

    // Disabling the composer locks the model picker but not this one, so the mode can still be
    // changed while a permission request is waiting.
    composer->setDisabled(true, QString("Permission needed..."));
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_FALSE(composer->modelSelector()->isEnabled());
    // One pick both stores the mode and reports it to the delegate once, whereas picking a model
    // reports nothing.
    picker->menuItemSelected(2);
    EXPECT_EQ(UserDefaults::standard().value("permissionMode").toString(), QString("acceptAll"));
    EXPECT_EQ(delegate.modes, QList<PermissionMode>({ PermissionMode::acceptAll }));

    // A new composer takes its mode from the stored value when it is created, with no link to the
    // first composer.
    ChatInputView later;
    EXPECT_EQ(later.permissionModeSelector()->titleText(), QString("Bypass Permissions"));
    EXPECT_EQ(composer->permissionModeSelector()->titleText(), QString("Bypass Permissions"));

    // A stored string that matches no mode shows as Ask Permissions, the most cautious choice.
    UserDefaults::standard().set("permissionMode", QString("yolo"));
    ChatInputView unknown;
    EXPECT_EQ(unknown.permissionModeSelector()->titleText(), QString("Ask Permissions"));
}

} // namespace
