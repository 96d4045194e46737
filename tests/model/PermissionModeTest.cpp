/*
 * Checks how the permission mode is stored, spelled and applied. current and setCurrent work on
 * the shared UserDefaults, the raw and JSON helpers convert a mode to text and back, and
 * approvesWithoutAsking takes a mode, a tool name and the tool's input and says whether the call
 * may run without a question.
 */
#include "TestSupport.h"

#include "model/PermissionMode.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;

class PermissionModeTest : public test::CorvaneTest
{
};

TEST_F(PermissionModeTest, CurrentModeLivesUnderItsDefaultsKey)
{
    auto &defaults = UserDefaults::standard();
    EXPECT_EQ(permission_mode::current(), PermissionMode::ask);
    // A text that isn't a raw value, or a number in place of a text, reads as ask, the same result
    // as the first read with nothing set.
    defaults.set("permissionMode", "Bypass Permissions");
    EXPECT_EQ(permission_mode::current(), PermissionMode::ask);
    defaults.set("permissionMode", 2);
    EXPECT_EQ(permission_mode::current(), PermissionMode::ask);
    permission_mode::setCurrent(PermissionMode::acceptAll);
    EXPECT_EQ(permission_mode::current(), PermissionMode::acceptAll);
    EXPECT_EQ(defaults.stringValue("permissionMode"), QStringLiteral("acceptAll"));
}

TEST_F(PermissionModeTest, RawTextsAndJson)
{
    const auto cases = allCases<PermissionMode>();
    // The order is checked along with the texts, since the cases are taken by position.
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(rawValue(cases[0]), "ask");
    EXPECT_EQ(rawValue(cases[1]), "acceptEdits");
    EXPECT_EQ(rawValue(cases[2]), "acceptAll");
    for (const char *bad : { "AcceptAll", "accept_all", "", " ask" })
        EXPECT_EQ(permissionModeFromRaw(QString::fromLatin1(bad)), std::nullopt) << bad;
    EXPECT_EQ(permissionModeFromJson(toJson(PermissionMode::acceptEdits)), PermissionMode::acceptEdits);
    EXPECT_EQ(permissionModeFromJson(QJsonValue(1)), std::nullopt);
}

TEST_F(PermissionModeTest, WhatEachModeGrantsWithoutAsking)
{
    using PM = PermissionMode;
    struct Case {
        const char *tool;
        QJsonObject input;
        bool ask, acceptEdits, acceptAll;
    };
    const QJsonObject gitConfig { { "file_path", "/repo/.git/config" } };
    const QJsonObject gitHook { { "file_path", "/repo/.git/hooks/pre-commit" } };
    const QJsonObject gitignore { { "file_path", "/repo/.gitignore" } };
    // Each row gives the expected answer for ask, acceptEdits and acceptAll in that order. Edit
    // and Write on a path inside .git get no grant even under acceptAll, while .gitignore is an
    // ordinary file and Read is exempt. Folder names match by case, so .VSCODE counts as ordinary.
    // In these rows a Bash command still asks when the folder name opens it or follows a slash,
    // with a slash or space after it; in "ls .idea" it follows a space.
    const Case cases[] = {
        { "Edit", gitConfig, false, false, false },
        { "Write", gitHook, false, false, false },
        { "Edit", gitignore, false, true, true },
        { "Read", gitConfig, false, true, true },
        { "Edit", { { "file_path", "/repo/.VSCODE/settings.json" } }, false, true, true },
        { "NotebookEdit", { { "file_path", "a/.idea/x.ipynb" } }, false, false, false },
        { "Bash", { { "command", "cat ./.git/config" } }, false, false, false },
        { "Bash", { { "command", ".claude/run.sh" } }, false, false, false },
        { "Bash", { { "command", "rm -rf /tmp/.vscode x" } }, false, false, false },
        { "Bash", { { "command", ".idea build" } }, false, false, false },
        { "Bash", { { "command", "ls .idea" } }, false, false, true },
        { "Bash", { { "command", "make test" } }, false, false, true },
        // A "file_path" text decides for Bash too.
        { "Bash", { { "file_path", "/repo/src" }, { "command", "cat .git/config" } }, false, false, true },
        { "Bash", { { "command", 42 } }, false, false, true },
        { "WebFetch", { { "url", "https://example.com" } }, false, false, true },
        { "Glob", { { "pattern", "**/.git/*" } }, false, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + QJsonDocument(c.input).toJson().toStdString());
        const QString tool = QString::fromLatin1(c.tool);
        EXPECT_EQ(permission_mode::approvesWithoutAsking(PM::ask, tool, c.input), c.ask);
        EXPECT_EQ(permission_mode::approvesWithoutAsking(PM::acceptEdits, tool, c.input), c.acceptEdits);
        EXPECT_EQ(permission_mode::approvesWithoutAsking(PM::acceptAll, tool, c.input), c.acceptAll);
    }
}
