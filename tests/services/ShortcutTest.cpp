#include "TestSupport.h"

#include "services/KeyCombo.h"
#include "services/KeyboardShortcutAction.h"
#include "services/ShortcutCategory.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;

namespace {
KeyCombo combo(const QString &key, quint64 modifiers)
{
    return KeyCombo { key, modifiers };
}
} // namespace

TEST(KeyboardShortcutAction, TableOfActions)
{
    const auto &all = allKeyboardShortcutActions();
    ASSERT_EQ(all.size(), 18u);
    EXPECT_EQ(all.front(), KeyboardShortcutAction::newWindow);
    EXPECT_EQ(all.back(), KeyboardShortcutAction::toggleFullScreen);

    std::vector<KeyboardShortcutAction> edit;
    for (auto action : all) {
        EXPECT_EQ(keyboardShortcutActionFromRaw(rawValue(action)), action);
        if (category(action) == ShortcutCategory::edit)
            edit.push_back(action);
    }
    EXPECT_EQ(edit,
              (std::vector { KeyboardShortcutAction::allowOnce, KeyboardShortcutAction::allowForSession,
                             KeyboardShortcutAction::deny }));

    EXPECT_EQ(title(KeyboardShortcutAction::newChat), "New Workspace");
    EXPECT_EQ(title(KeyboardShortcutAction::closeChat), "Close Workspace");
    EXPECT_EQ(title(KeyboardShortcutAction::toggleFullScreen), "Full Screen");
    EXPECT_EQ(rawValue(KeyboardShortcutAction::newChatInWorkspace), "newChatInWorkspace");

    EXPECT_EQ(keyboardShortcutActionFromRaw("NewWindow"), std::nullopt);
    EXPECT_EQ(keyboardShortcutActionFromRaw(""), std::nullopt);
    EXPECT_EQ(shortcutCategoryFromRaw("File"), ShortcutCategory::file);
    EXPECT_EQ(shortcutCategoryFromRaw("view"), std::nullopt);
    EXPECT_EQ(rawValue(ShortcutCategory::edit), "Edit");
}

TEST(KeyboardShortcutAction, DefaultCombinationsAndTheirDisplay)
{
    struct Case {
        KeyboardShortcutAction action;
        quint64 modifiers;
        const char *shown;
    } cases[] = {
        { KeyboardShortcutAction::newWindow, 0x100000, "Ctrl+N" },
        { KeyboardShortcutAction::addProject, 1179648, "Ctrl+Shift+N" },
        { KeyboardShortcutAction::toggleInspector, 1572864, "Ctrl+Alt+I" },
        { KeyboardShortcutAction::stopAgent, 0x100000, "Ctrl+." },
        { KeyboardShortcutAction::toggleFullScreen, 1310720, "Meta+Ctrl+F" },
        { KeyboardShortcutAction::toggleTerminal, 1179648, "Ctrl+Shift+T" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.action).toStdString());
        EXPECT_EQ(defaultKeyCombo(c.action).modifiers, c.modifiers);
        EXPECT_EQ(defaultKeyCombo(c.action).displayString(), QString::fromUtf8(c.shown));
    }
    EXPECT_EQ(defaultKeyCombo(KeyboardShortcutAction::newChatInWorkspace),
              defaultKeyCombo(KeyboardShortcutAction::toggleTerminal));
    EXPECT_NE(defaultKeyCombo(KeyboardShortcutAction::newIssue),
              defaultKeyCombo(KeyboardShortcutAction::toggleInspector));
}

TEST(KeyCombo, DisplayString)
{
    const quint64 all = KeyCombo::control | KeyCombo::option | KeyCombo::shift | KeyCombo::command;
    struct Case {
        QString key;
        quint64 modifiers;
        const char *shown;
    } cases[] = {
        { "k", all, "Meta+Ctrl+Alt+Shift+K" },
        { "k", 0, "K" },
        { " ", KeyCombo::command, "Ctrl+Space" },
        { "\t", 0, "Tab" },
        { "\r", 0, "Return" },
        { "\n", 0, "Return" },
        { "\x1b", 0, "Esc" },
        { "\x7f", 0, "Backspace" },
        { "/", KeyCombo::command, "Ctrl+/" },
        { "[", 0, "[" },
        { "ab", 0, "AB" },
        { "ß", 0, "SS" },
        { "k", KeyCombo::command | KeyCombo::capsLock, "Ctrl+K" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(combo(c.key, c.modifiers).displayString(), QString::fromUtf8(c.shown));
    }
    EXPECT_NE(combo("k", KeyCombo::command | KeyCombo::capsLock), combo("k", KeyCombo::command));
    EXPECT_NE(combo("K", KeyCombo::command), combo("k", KeyCombo::command));
}

TEST(KeyCombo, JsonForm)
{
    const KeyCombo n = defaultKeyCombo(KeyboardShortcutAction::newWindow);
    const QJsonObject o = QJsonDocument::fromJson(n.toJson()).object();
    EXPECT_EQ(o.size(), 2);
    EXPECT_EQ(o.value("key").toString(), "n");
    EXPECT_EQ(o.value("modifierRawValue").toDouble(), 1048576.0);
    EXPECT_EQ(KeyCombo::fromJson(n.toJson()), n);

    // Unknown flags survive unmasked.
    EXPECT_EQ(KeyCombo::fromJson(R"({"key":"x","modifierRawValue":1114112})"), combo("x", 1114112));
    for (const char *bad :
         { R"({"key":"n"})", R"({"key":"n","modifierRawValue":"1048576"})", R"({"modifierRawValue":1048576})",
           R"({"key":1,"modifierRawValue":0})", R"({"key":"n","modifierRawValue":-1})",
           R"({"key":"n","modifierRawValue":1.5})", R"(["n",1048576])", "not json" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(KeyCombo::fromJson(bad), std::nullopt);
    }
}

TEST(KeyCombo, KeySequenceForMenus)
{
    EXPECT_EQ(defaultKeyCombo(KeyboardShortcutAction::newChatInWorkspace).toKeySequence(),
              QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    EXPECT_EQ(defaultKeyCombo(KeyboardShortcutAction::toggleInspector).toKeySequence(),
              QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    EXPECT_EQ(defaultKeyCombo(KeyboardShortcutAction::toggleFullScreen).toKeySequence(),
              QKeySequence(QStringLiteral("Meta+Ctrl+F")));
    EXPECT_EQ(defaultKeyCombo(KeyboardShortcutAction::stopAgent).toKeySequence(),
              QKeySequence(QStringLiteral("Ctrl+.")));
    EXPECT_EQ(combo("\r", KeyCombo::command).toKeySequence(), QKeySequence(QStringLiteral("Ctrl+Return")));
    EXPECT_TRUE(combo("ab", KeyCombo::command).toKeySequence().isEmpty());
}
