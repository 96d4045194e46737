/*
 * Carries the form's state and the two long operations that work on it, both coroutines. The
 * fill-in holds the model only weakly while the agent writes, and checks after the wait whether
 * the model is still there and whether it was told to stop. The creation holds it strongly and
 * goes through fixed stages: push if needed, request the pull request, read the branch name, write
 * the workspace record, then report success. Changes to the observed fields are relayed as one
 * changed() signal, which carries no detail, so listeners read the fields again.
 */
#include "ui/sourcecontrol/CreatePRViewModel.h"

#include "git/ChangeTextGenerator.h"
#include "git/GitService.h"
#include "git/PRService.h"
#include "model/Profile.h"
#include "model/Workspace.h"
#include "platform/UsageReporter.h"
#include "platform/store/ModelContext.h"
#include "ui/inspector/InspectorSupport.h"

#include <QDateTime>
#include <QDebug>

namespace corvane {

namespace {

void log(const QString &line)
{
    qWarning().noquote() << QStringLiteral("[CreatePRVM] ") + line;
}

} // namespace

// One fill-in: whether it was asked to stop, and the handle that ends its agent run.
struct CreatePRViewModel::Generation {
    // Kept apart from the cancellation handle so that a run which still ends normally after a stop
    // has its result dropped, and one which ends with an error stays silent.
    bool cancelled = false;
    std::shared_ptr<InlineRunCancellation> cancellation = std::make_shared<InlineRunCancellation>();
};

// m_gitService is built from the member m_workingDirectory, as the parameter has been moved from
// by then. This relies on the directory being declared before the service in the class.
CreatePRViewModel::CreatePRViewModel(store::Ref<Workspace> workspace, QUrl workingDirectory, bool isDraftPR,
                                     store::Ref<Profile> profile, std::optional<QString> preferredUsername)
    : m_workspace(std::move(workspace))
    , m_workingDirectory(std::move(workingDirectory))
    , m_isDraftPR(isDraftPR)
    , m_profile(std::move(profile))
    , m_preferredUsername(std::move(preferredUsername))
    , m_gitService(std::make_shared<GitService>(m_workingDirectory))
{
    // The callbacks capture this. Their tokens are declared after the observed fields, so they are
    // destroyed before those fields are.
    const auto changed = [this] { Q_EMIT this->changed(); };
    m_observers.push_back(m_prTitle.observe(changed));
    m_observers.push_back(m_prBody.observe(changed));
    m_observers.push_back(m_prError.observe(changed));
    m_observers.push_back(m_isGeneratingPRContent.observe(changed));
    m_observers.push_back(m_isCreatingPR.observe(changed));
    m_observers.push_back(m_didCreate.observe(changed));
    m_observers.push_back(m_generationTask.observe(changed));
}

CreatePRViewModel::~CreatePRViewModel() = default;

bool CreatePRViewModel::workspaceIsGone() const
{
    // The null test must come first, as the other two dereference the record. A record without a
    // context counts as gone as well.
    return !m_workspace || m_workspace->isDeleted() || !m_workspace->context();
}

void CreatePRViewModel::toggleGeneration()
{
    if (const std::shared_ptr<Generation> running = m_generationTask.peek()) {
        // The flag is set before cancel(), so a run that resumes during that call already sees it.
        // The task stays registered until the coroutine ends; a further click meanwhile repeats
        // the stop and does not start a second run.
        running->cancelled = true;
        running->cancellation->cancel();
        return;
    }
    auto generation = std::make_shared<Generation>();
    // Registered before the run starts, because the coroutine begins at once and may finish inside
    // the call, for instance when the workspace is gone. Registering afterwards would leave a
    // finished run looking active.
    m_generationTask.set(generation);
    runGeneration(weak_from_this(), generation);
}

// Static, and with its arguments by value, so that the coroutine frame owns what it needs and
// nothing reaches the model through an implicit this after it has gone.
QCoro::Task<> CreatePRViewModel::runGeneration(std::weak_ptr<CreatePRViewModel> weak,
                                               std::shared_ptr<Generation> generation)
{
    QUrl directory;
    store::Ref<Profile> profile;
    InlineRunOptions options;
    {
        const std::shared_ptr<CreatePRViewModel> self = weak.lock();
        if (!self)
            co_return;
        const auto finish = [&] {
            // Clears the slot only while it still holds this run, so a later one would not be
            // wiped out.
            if (self->m_generationTask.peek() == generation)
                self->m_generationTask.set(nullptr);
        };
        if (self->workspaceIsGone()) {
            self->setPrError(QStringLiteral("Workspace no longer exists"));
            finish();
            co_return;
        }
        self->m_isGeneratingPRContent.set(true);
        self->setPrError(std::nullopt);
        // Nothing has been awaited yet, so a stop can only have come from a listener to the fields
        // just set.
        if (generation->cancelled) {
            self->m_isGeneratingPRContent.set(false);
            finish();
            co_return;
        }
        // Copied out because the strong pointer ends with this block and the agent run must not
        // read the model afterwards.
        directory = self->m_workingDirectory;
        profile = self->m_profile;
        options = self->m_generationOptions;
        // Replaces whatever handle the stored options had, so that toggleGeneration() ends exactly
        // this run.
        options.cancellation = generation->cancellation;
    }

    // The model is not held while the agent writes: a closed form drops a late answer.
    std::optional<PRDescription> result;
    std::optional<QString> failure;
    try {
        auto run = ChangeTextGenerator::generatePRDescription(directory, profile, options);
        result = co_await std::move(run);
    } catch (const std::exception &error) {
        // An error after a stop is the expected end of the run and is neither shown nor logged.
        if (!generation->cancelled) {
            failure = inspector::describe(error);
            log(QStringLiteral("PR content generation failed: ") + QString::fromUtf8(error.what()));
        }
    }

    const std::shared_ptr<CreatePRViewModel> self = weak.lock();
    if (!self)
        co_return;
    // Title and body are replaced together, including anything typed while the agent was writing.
    if (result && !generation->cancelled) {
        self->setPrTitle(result->title);
        self->setPrBody(result->body);
    }
    if (failure)
        self->setPrError(failure);
    self->m_isGeneratingPRContent.set(false);
    if (self->m_generationTask.peek() == generation)
        self->m_generationTask.set(nullptr);
}

// The error is set before the creating flag drops, so the form does not become ready again without
// its message. didCreate stays false, which keeps the window open for another try.
void CreatePRViewModel::failCreation(const QString &description)
{
    setPrError(description);
    log(QStringLiteral("PR creation failed: ") + description);
    m_isCreatingPR.set(false);
}

QCoro::Task<> CreatePRViewModel::createPR()
{
    if (m_isCreatingPR.peek())
        co_return;
    if (workspaceIsGone()) {
        setPrError(QStringLiteral("Workspace no longer exists"));
        co_return;
    }
    // Taken once, so the request and the workspace record get the same trimmed title even if the
    // field is edited during the push.
    const QString title = m_prTitle.peek().trimmed();
    if (title.isEmpty()) {
        setPrError(QStringLiteral("Title is required"));
        co_return;
    }
    // Held to the end: a creation goes on and links its pull request after the form has closed.
    const std::shared_ptr<CreatePRViewModel> self = shared_from_this();
    const std::shared_ptr<GitService> git = m_gitService;
    m_isCreatingPR.set(true);
    setPrError(std::nullopt);

    // The branch and its commits go to the remote first; nothing is requested after a failed push.
    bool hasUpstream = true;
    // git fails this command when the branch has no upstream, so the exception is itself the
    // answer and is not reported.
    try {
        auto upstream = git->run(
            { QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("@{upstream}") });
        co_await std::move(upstream);
    } catch (const std::exception &) {
        hasUpstream = false;
    }
    // Stays empty when the count could not be read, which is different from 0 but also leads to no
    // push.
    std::optional<int> ahead;
    if (hasUpstream) {
        try {
            auto count = git->commitsAheadOfUpstream();
            ahead = co_await std::move(count);
        } catch (const std::exception &error) {
            log(QStringLiteral("Ahead count unreadable, nothing pushed: ") + inspector::describe(error));
        }
    }
    PRService::CreatedPullRequest created;
    std::optional<QString> failure;
    try {
        // No upstream: push to origin. Upstream and 2 commits ahead: plain push. Upstream and 0
        // ahead, or an unreadable count: straight to the request. A failing push throws out of
        // this block and so skips the request.
        if (!hasUpstream) {
            auto push = git->push(QStringLiteral("origin"));
            co_await std::move(push);
        } else if (ahead && *ahead >= 1) {
            auto push = git->run({ QStringLiteral("push") });
            co_await std::move(push);
        }
        // Lives in the coroutine frame until the request below has been awaited.
        PRService service(m_workingDirectory,
                          m_prAPIEndpoint.isEmpty() ? PRService::defaultAPIEndpoint() : m_prAPIEndpoint);
        auto request = service.createPullRequest(title, m_prBody.peek(), m_isDraftPR, std::nullopt,
                                                 m_preferredUsername);
        created = co_await std::move(request);
    } catch (const std::exception &error) {
        failure = inspector::describe(error);
    }
    if (failure) {
        failCreation(*failure);
        co_return;
    }

    // The pull request exists by now, so an unreadable branch is only logged and the record gets
    // an empty head branch. The trim removes the line end that git prints.
    std::optional<QString> headBranch;
    try {
        auto head = git->run(
            { QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD") });
        headBranch = (co_await std::move(head)).trimmed();
    } catch (const std::exception &error) {
        log(QStringLiteral("Head branch unreadable: ") + inspector::describe(error));
    }
    // Checked after the last await: a record deleted meanwhile is never written.
    if (workspaceIsGone()) {
        // The address goes into the message because there is no record left to keep it on.
        setPrError(QStringLiteral("Workspace was deleted before the PR could be linked. PR was created at ")
                   + created.htmlURL);
        m_isCreatingPR.set(false);
        co_return;
    }
    m_workspace->setPrURL(created.htmlURL);
    m_workspace->setPrNumber(created.number);
    m_workspace->setPrTitle(title);
    m_workspace->setPrHeadBranch(headBranch);
    m_workspace->setPrStateRaw(m_isDraftPR ? QStringLiteral("draft") : QStringLiteral("open"));
    m_workspace->setPrLinkedAt(QDateTime::currentDateTimeUtc());
    m_workspace->setPrUpdatedAt(QDateTime::currentDateTimeUtc());
    if (store::ModelContext *context = m_workspace->context()) {
        // A failed save is only logged: the pull request has been created, and the form still
        // reports success.
        try {
            context->save();
        } catch (const std::exception &error) {
            log(QStringLiteral("Saving the linked PR failed: ") + QString::fromUtf8(error.what()));
        }
    }
    UsageReporter::shared().signal(QStringLiteral("git.prCreated"));
    Q_EMIT prCreatedSignalSent();
    // This change makes the window close and give up its model; self keeps the model alive for the
    // line that follows.
    m_didCreate.set(true);
    m_isCreatingPR.set(false);
}

} // namespace corvane
