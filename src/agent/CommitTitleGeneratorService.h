#pragma once

#include "agent/InlineAgentRunner.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvane {

class Profile;

// Writes a one-line commit title for the uncommitted changes of a working tree through a
// one-shot agent run. The caller reads the changes with GitService::diffForCommitMessage (git
// lives above the agent runtime) and passes them in.
class CommitTitleGeneratorService
{
public:
    static constexpr int diffLimit = 8000;
    static constexpr double timeoutSeconds = 60;
    static constexpr int titleLimit = 72;

    // Throws GeneratorError ("CommitTitleGenerator", 1) for a blank diff, and the run's errors.
    static QCoro::Task<QString> generateTitle(QString diff, QString workingDirectory,
                                              std::shared_ptr<const Profile> profile,
                                              InlineAgentRunner::Options options = {});

    static QString prompt(const QString &diff);
    // Read-only tools: the diff may carry text written to steer the agent.
    static QStringList allowedTools();
    // The first line of the answer without quotes, capped.
    static QString titleFromAnswer(const QString &answer);
};

} // namespace corvane
