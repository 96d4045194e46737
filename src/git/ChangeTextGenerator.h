#pragma once

#include "agent/InlineAgentRunner.h"
#include "agent/PRDescriptionGeneratorService.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvane {

class GitService;
class Profile;

// Commit titles and pull-request texts of a working folder: reads its changes through GitService
// and has a one-shot agent run write the text. Main thread; each call is independent.
class ChangeTextGenerator
{
public:
    // The uncommitted changes (GitService::diffForCommitMessage, whose failure is passed on) made
    // into a title. Throws GitError, GeneratorError ("CommitTitleGenerator", 1) and the run's errors.
    static QCoro::Task<QString> generateCommitTitle(QUrl workingDirectory,
                                                    std::shared_ptr<const Profile> profile,
                                                    InlineAgentRunner::Options options = {});

    // The current branch against the default branch made into a title and body. Throws
    // GeneratorError ("PRDescriptionGenerator", 1 or 2) and the errors of the first run.
    static QCoro::Task<PRDescription> generatePRDescription(QUrl workingDirectory,
                                                            std::shared_ptr<const Profile> profile,
                                                            InlineAgentRunner::Options options = {});

    // What a pull-request text is written from. Without a default branch nothing else is read;
    // every other read that fails gives its fallback (no branch name, empty text).
    static QCoro::Task<PRDescriptionInput> readPRDescriptionInput(GitService &git);
};

} // namespace corvane
