/*
 * Collects the prompt as a list of lines and joins them at the end. The order is fixed: flow name,
 * issue title and description, environment, then the protocol with its markers. Empty strings in
 * the list become the blank lines between Markdown blocks.
 */
#include "ui/agents/CoordinatorPrompt.h"

#include "model/AutomationFlow.h"
#include "model/Issue.h"

#include <QStringList>

namespace corvane {

QString buildCoordinatorPrompt(const Issue &issue, const AutomationFlow &flow,
                               WorkspaceCreationMode creationMode)
{
    QStringList lines;
    lines << QStringLiteral("# Automation: ") + flow.name() << QString() << QStringLiteral("## Issue")
          << QStringLiteral("**") + issue.title() + QStringLiteral("**");
    const std::optional<QString> description = issue.descriptionText();
    // A missing and an empty description are treated alike: the blank line before it is left out
    // too, so no double gap appears.
    if (description && !description->isEmpty())
        lines << QString() << *description;
    lines << QString() << QStringLiteral("## Environment")
          << (creationMode == WorkspaceCreationMode::worktree
                  ? QStringLiteral("- Running in an isolated git worktree for this run.")
                  : QStringLiteral("- Running in the project's current checkout (changes apply in place)."));
    // The markers are indented by four spaces, which Markdown shows as code. Their spelling is a
    // contract with whatever reads the coordinator's output, so it must change on both sides
    // together.
    lines << QString() << QStringLiteral("## Protocol")
          << QStringLiteral(
                 "When implementation is complete and you want quality gates to run, emit on its own line:")
          << QString() << QStringLiteral("    [CORVANE:READY_FOR_VALIDATION]") << QString()
          << QStringLiteral("When the Reviewer subagent has produced a verdict, emit on its own line:")
          << QString() << QStringLiteral("    [CORVANE:REVIEW_VERDICT=approved]")
          << QStringLiteral("    [CORVANE:REVIEW_VERDICT=needs_changes]")
          << QStringLiteral("    [CORVANE:REVIEW_VERDICT=rejected]") << QString()
          << QStringLiteral("Optionally precede the verdict with feedback:") << QString()
          << QStringLiteral("    [CORVANE:REVIEW_FEEDBACK=single-line feedback]") << QString()
          << QStringLiteral("or a fenced block:") << QString()
          << QStringLiteral("    [CORVANE:REVIEW_FEEDBACK_BEGIN]")
          << QStringLiteral("    multi-line feedback") << QStringLiteral("    [CORVANE:REVIEW_FEEDBACK_END]")
          << QString() << QStringLiteral("Begin.");
    // The separator goes between entries only: "a", "" and "b" become "a\n\nb".
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvane
