#pragma once

#include "agent/InlineAgentRunner.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class Profile;

struct PRDescription {
    QString title;
    QString body;
    bool operator==(const PRDescription &) const = default;
};

// What the pull-request text is written from, read through GitService by ChangeTextGenerator
// (src/git; git lives above the agent runtime). A read that failed is given as nothing (branches) or empty
// text.
struct PRDescriptionInput {
    std::optional<QString> baseBranch; // GitService::defaultBranch
    std::optional<QString> currentBranch; // rev-parse --abbrev-ref HEAD
    QString commitLog; // GitService::commitLog(base)
    QString diffStat; // GitService::diffStat(base)
    QString diff; // git diff base...HEAD
};

// Writes a pull-request title and markdown body through a one-shot agent run; asks once more
// with a stricter prompt when the answer ignores the format, and always ends in a readable text.
class PRDescriptionGeneratorService
{
public:
    static constexpr int diffLimit = 12000;
    static constexpr int commitLogLimit = 3000;
    static constexpr int diffStatLimit = 2000;
    static constexpr double timeoutSeconds = 90;
    static constexpr int titleLimit = 72;

    enum class Format { standard, strict };

    // Throws GeneratorError ("PRDescriptionGenerator", 1: no base branch; 2: no commits) and the
    // errors of the first run. A failed retry is not reported.
    static QCoro::Task<PRDescription> generate(PRDescriptionInput input, QString workingDirectory,
                                               std::shared_ptr<const Profile> profile,
                                               InlineAgentRunner::Options options = {});

    static QString prompt(const PRDescriptionInput &input, Format format);
    static std::optional<PRDescription> parseTitleAndBody(const QString &answer);
    static PRDescription fallbackTitleAndBody(const QString &answer);

    static QString fallbackBody();
    static QString fallbackTitle();
};

} // namespace corvane
