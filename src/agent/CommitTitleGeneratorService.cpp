/*
 * Gets a one-line commit title for a diff from a single agent run. generateTitle refuses a blank
 * diff, sends the instructions with the start of the diff, waits for the answer and cuts it down
 * to a title. No state is kept between calls.
 */
#include "agent/CommitTitleGeneratorService.h"

#include "agent/GeneratorText.h"

#include <QRegularExpression>

namespace corvane {

using namespace generator_text;

QString CommitTitleGeneratorService::prompt(const QString &diff)
{
    // Only the diff is cut to diffLimit, so a long one leaves the instructions whole.
    return QStringLiteral(
               "Based on the following git diff, generate a single concise commit message title (max 72 "
               "characters). Return ONLY the title, nothing else. No quotes.\n\nUse conventional commit "
               "prefixes: feat, fix, refactor, chore, docs, style, test, perf, ci, build.\nWhen the change "
               "is "
               "scoped to a specific area, add optional scoping in parentheses, e.g. \"feat(auth): add login "
               "validation\" or \"fix(sidebar): correct layout overflow\".\n\nDiff:\n")
        + firstCharacters(diff, diffLimit);
}

QStringList CommitTitleGeneratorService::allowedTools()
{
    return { QStringLiteral("Read"), QStringLiteral("Glob"), QStringLiteral("Grep") };
}

QString CommitTitleGeneratorService::titleFromAnswer(const QString &answer)
{
    // Unicode separators count as line ends too; with CR LF the cut falls at the CR.
    static const QRegularExpression lineBreak(
        QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    const int end = answer.indexOf(lineBreak);
    const QString firstLine = end < 0 ? answer : answer.left(end);
    // The cap comes last, so stripped quotes and spaces don't use up the 72 characters.
    return capped(trimmedOf(firstLine, QStringLiteral("\"'")).trimmed(), titleLimit);
}

QCoro::Task<QString> CommitTitleGeneratorService::generateTitle(QString diff, QString workingDirectory,
                                                                std::shared_ptr<const Profile> profile,
                                                                InlineAgentRunner::Options options)
{
    // Thrown inside a coroutine, this reaches the caller when the task is awaited, not at the
    // call.
    if (diff.trimmed().isEmpty())
        throw GeneratorError(QStringLiteral("CommitTitleGenerator"), 1,
                             QStringLiteral("No changes to generate title from"));
    const QString answer
        = co_await InlineAgentRunner::run(prompt(diff), workingDirectory, std::move(profile), allowedTools(),
                                          timeoutSeconds, std::move(options));
    co_return titleFromAnswer(answer);
}

} // namespace corvane
