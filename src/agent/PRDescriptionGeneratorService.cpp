/*
 * Builds a prompt from branch names, commits and diffs, runs it through the agent, and turns the
 * answer into a title and body. The prompt asks for TITLE: and BODY: markers, and the parser looks
 * for exactly those, so the two must change together. An answer that does not parse leads to one
 * more run with a stricter prompt. If that gives no parsable text either, the title and body are
 * cut from the best answer at hand, with fixed texts filling the gaps.
 */
#include "agent/PRDescriptionGeneratorService.h"

#include "agent/GeneratorText.h"
#include "platform/Log.h"

#include <QStringList>

namespace corvane {

using namespace generator_text;

namespace {
const QString &domain()
{
    static const QString text = QStringLiteral("PRDescriptionGenerator");
    return text;
}
} // namespace

QString PRDescriptionGeneratorService::fallbackBody()
{
    return QStringLiteral(
        "## Summary\n\n- Updates based on recent changes\n\n## Test Plan\n\n- [ ] Verify changes "
        "work as expected");
}

QString PRDescriptionGeneratorService::fallbackTitle()
{
    return QStringLiteral("Pull Request");
}

// Both formats ask for the same two markers and differ only in how firmly. The commit log, diff
// stats and diff are each cut to their own limit, so a huge diff cannot crowd out the commits.
QString PRDescriptionGeneratorService::prompt(const PRDescriptionInput &input, Format format)
{
    const QString formatPiece = format == Format::standard
        ? QStringLiteral(
            "Return your response in EXACTLY this format (no extra text before TITLE or after the "
            "body):\nTITLE: <a concise PR title, max 72 characters, conventional commit style: "
            "feat/fix/refactor/chore/docs>\nBODY:\n<full markdown body>")
        : QStringLiteral(
            "CRITICAL FORMAT REQUIREMENT — your response must be exactly two sections, nothing "
            "else:\nLine 1: `TITLE: <title>`\nLine 2 onward: `BODY:` followed by the markdown body "
            "on subsequent lines.\nDo NOT include any preamble, code fences, explanation, or "
            "commentary outside those sections.");
    // This text ends with the "Commits:" heading, so the commit log has to be the next thing
    // appended.
    const QString structure = QStringLiteral(
        "\n\nThe body MUST follow this structure:\n1. **## Summary** — 2-4 bullet points explaining WHAT "
        "changed "
        "and WHY. Focus on the intent and user-facing impact, not implementation details.\n2. **## Changes** "
        "— "
        "Group changes by area/component. Use sub-bullets for specifics. Mention new files, deleted files, "
        "renamed items, and architectural changes.\n3. **## Test Plan** — A checklist of how to verify the "
        "changes work. Use `- [ ]` checkboxes. Be specific about what to test.\n\nGuidelines:\n- Write for a "
        "reviewer who hasn't seen the code yet\n- Explain the motivation, not just what files changed\n- If "
        "there are breaking changes, call them out prominently\n- Keep it thorough but scannable — use "
        "headers, "
        "bullets, and bold for key terms\n- Do NOT wrap the body in a code block\n\nCommits:\n");
    // A missing current branch reads "unknown". A missing base branch would leave the right side
    // of the arrow empty, but generate refuses such input before it gets here.
    return QStringLiteral(
               "Please generate a pull request title and description for all the changes made on our "
               "current branch.\n\nBranch: ")
        + input.currentBranch.value_or(QStringLiteral("unknown")) + QStringLiteral(" → ")
        + input.baseBranch.value_or(QString()) + QStringLiteral("\n\n") + formatPiece + structure
        + firstCharacters(input.commitLog, commitLogLimit) + QStringLiteral("\n\nDiff stats:\n")
        + firstCharacters(input.diffStat, diffStatLimit) + QStringLiteral("\n\nDiff:\n")
        + firstCharacters(input.diff, diffLimit);
}

// Scans line by line and needs a title to succeed; text before the markers is ignored. Returning
// nothing is what makes generate try again.
std::optional<PRDescription> PRDescriptionGeneratorService::parseTitleAndBody(const QString &answer)
{
    static const QString titlePrefix = QStringLiteral("TITLE:");
    static const QString bodyPrefix = QStringLiteral("BODY:");
    std::optional<QString> title;
    QStringList bodyLines;
    bool inBody = false;
    for (const QString &line : answer.split(QLatin1Char('\n'))) {
        // The title is tested first, even inside the body, so a later line starting with TITLE:
        // replaces the title and stays out of the body. For `TITLE: "fix: crash"` the marker goes,
        // then the outer spaces, then the quotes, leaving `fix: crash`.
        if (line.startsWith(titlePrefix)) {
            QString text = line;
            text.remove(titlePrefix);
            title = trimmedOf(trimmedOfSpaces(text), QStringLiteral("\"'"));
        } else if (inBody && !line.startsWith(bodyPrefix)) {
            bodyLines << line;
        } else if (line.startsWith(bodyPrefix)) {
            inBody = true;
        }
    }
    // Only a missing or empty title counts as a failed parse. An empty body is filled with the
    // fixed text below and costs no second run.
    if (!title || title->isEmpty())
        return std::nullopt;
    QString body = bodyLines.join(QLatin1Char('\n')).trimmed();
    if (body.isEmpty())
        body = fallbackBody();
    return PRDescription { capped(*title, titleLimit), body };
}

// Takes an answer without usable markers as plain text: the first line becomes the title and the
// rest the body. It cannot fail, since either part falls back to a fixed text when it is empty.
PRDescription PRDescriptionGeneratorService::fallbackTitleAndBody(const QString &answer)
{
    const QStringList lines = answer.split(QLatin1Char('\n'));
    // Marks and the spaces between them go together, so "## **Title**" gives "Title".
    QString title = capped(trimmedOf(lines.value(0).trimmed(), QStringLiteral("\"'#* \t")), titleLimit);
    // A one-line answer leaves nothing after the first line, so the body comes from fallbackBody.
    QString body = lines.mid(1).join(QLatin1Char('\n')).trimmed();
    if (title.isEmpty())
        title = fallbackTitle();
    if (body.isEmpty())
        body = fallbackBody();
    return { title, body };
}

// The arguments are taken by value because the coroutine is suspended during the runs and must not
// depend on the caller's objects.
QCoro::Task<PRDescription> PRDescriptionGeneratorService::generate(PRDescriptionInput input,
                                                                   QString workingDirectory,
                                                                   std::shared_ptr<const Profile> profile,
                                                                   InlineAgentRunner::Options options)
{
    // This check comes first because the next error message reads *input.baseBranch.
    if (!input.baseBranch)
        throw GeneratorError(
            domain(), 1,
            QStringLiteral("Could not determine base branch. Make sure you have a remote configured."));
    if (input.commitLog.trimmed().isEmpty())
        throw GeneratorError(domain(), 2,
                             QStringLiteral("No commits found between current branch and ")
                                 + *input.baseBranch + QLatin1Char('.'));

    // Nothing catches an error here, so a failed first run reaches the caller. The retry below is
    // treated differently, as there is already an answer to fall back on.
    const QString first = co_await InlineAgentRunner::run(prompt(input, Format::standard), workingDirectory,
                                                          profile, {}, timeoutSeconds, options);
    if (auto parsed = parseTitleAndBody(first))
        co_return *parsed;

    clog("PRDescGen") << "First response didn't honor TITLE:/BODY: format — retrying with stricter prompt.";
    // Stays empty when the retry throws, which is how the code after the catch knows to use the
    // first answer.
    std::optional<QString> second;
    try {
        second = co_await InlineAgentRunner::run(prompt(input, Format::strict), workingDirectory, profile, {},
                                                 timeoutSeconds, options);
    } catch (...) {
        // The first answer is still usable; the retry's failure is only logged.
        clog("PRDescGen") << "Retry failed; using the first response.";
    }
    if (!second)
        co_return fallbackTitleAndBody(first);
    if (auto parsed = parseTitleAndBody(*second))
        co_return *parsed;
    // Once the retry has answered, its text is preferred over the first answer even if it also
    // lacks the markers.
    co_return fallbackTitleAndBody(*second);
}

} // namespace corvane
