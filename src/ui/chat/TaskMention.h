#pragma once

#include "model/Issue.h"
#include "model/Message.h"
#include "model/MessageMetadata.h"
#include "platform/store/Record.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {
class Workspace;
}

namespace corvane::ui {

// "@task" in a chat message: the workspace's linked issue written out as a plain-text block in
// the prompt, while the stored message keeps the text as typed.
class TaskMention
{
public:
    TaskMention() = delete;

    static QString mention() { return QStringLiteral("@task"); }
    // Exact and case-sensitive: "@Task" is no mention.
    static bool contains(const QString &text);

    static QString displayName(IssueType type);
    static QString displayName(IssuePriority priority);
    static QString displayName(IssueStatus status);

    // The block for an issue; `planText` is the plan file's text, if any.
    static QString block(const Issue &issue, const std::optional<QString> &planText);
    // The text with every "@task" replaced by the linked issue's block; unchanged without a
    // mention or without a linked issue. Reads the plan through the planner.
    static QString expand(const QString &text, const store::Ref<Workspace> &workspace);
    // The same with the plan's text already read (none: the block has no plan).
    static QString expand(const QString &text, const store::Ref<Workspace> &workspace,
                          const std::optional<QString> &planText);
    // Where the plan of the issue a mention names lies; none without a mention, a linked issue
    // in a project, or a plan file.
    struct PlanFile {
        QString projectFolder;
        QString path;
    };
    static std::optional<PlanFile> planFile(const QString &text, const store::Ref<Workspace> &workspace);
    // Hands the expanded text to `next`: at once when there is no plan file to read, otherwise on
    // this (the main) thread once a worker has read the plan, so the window never waits on it.
    static void expandThen(const QString &text, const store::Ref<Workspace> &workspace,
                           std::function<void(const QString &prompt)> next);
    // The reference kept in the message's metadata: present with a mention and a linked issue.
    static std::optional<TaskContextReference> reference(const QString &text,
                                                         const store::Ref<Workspace> &workspace);
    // A mention that finds no linked issue: the turn is stored after this notice and not sent.
    static bool lacksIssue(const QString &text, const store::Ref<Workspace> &workspace);
    static QString noticeText();
    static store::Ref<Message> notice(const QDateTime &now = QDateTime::currentDateTimeUtc());
};

} // namespace corvane::ui
