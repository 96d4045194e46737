// The branch picker, the pull-request section in each of its states, the create form and the
// connect panel.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/sourcecontrol/BranchPickerView.h"
#include "ui/sourcecontrol/ConnectPRPanelView.h"
#include "ui/sourcecontrol/CreatePRSheetView.h"
#include "ui/sourcecontrol/CreatePRViewModel.h"
#include "ui/sourcecontrol/PullRequestSectionView.h"

#include <QDir>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds source control widgets in fixed states for the gallery, filling views and view models
// with hand-written data instead of asking git or a server. Workspaces come from workspace() and
// get their pull request from linkPR(), while createForm() and connectPanel() turn a small state
// number into one variant. The thin wrappers around those two exist because a registered builder
// takes only the seed and a size. The chain at the end registers the builders during static
// initialization, which is the only way into this code from outside.
GitBranch branch(const QString &name, bool remote = false)
{
    return GitBranch { name, name, false, std::nullopt, remote };
}

// The second argument repeats one of the five listed names, so a change to "feature/login" has to
// be made in both places.
QWidget *picker(GallerySeed &, QSize)
{
    auto *view
        = new BranchPickerView({ branch("main"), branch("feature/login"), branch("feature/settings-page"),
                                 branch("fix/crash-on-launch"), branch("release/2.4") },
                               QString("feature/login"));
    return view;
}

// A remote list that never arrives: the spinner and the empty list of a first visit.
QCoro::Task<QList<GitBranch>> never(QPointer<QTimer> timer)
{
    // The view owns the timer and may be gone before this runs; the pointer then reads null and
    // the empty list is returned without waiting.
    if (timer)
        co_await timer.data();
    co_return QList<GitBranch> {};
}

QWidget *pickerRemoteLoading(GallerySeed &seed, QSize size)
{
    // The cast is unchecked and holds because picker() builds a BranchPickerView and nothing else.
    auto *view = static_cast<BranchPickerView *>(picker(seed, size));
    auto *timer = new QTimer(view);
    timer->setSingleShot(true);
    // A day is 86,400,000 ms, which fits an int. The timer has to be running before it is awaited,
    // since QCoro does not suspend on an inactive timer and the list would arrive at once.
    timer->start(24 * 3600 * 1000);
    // Set before the tab changes, so that a load started by the switch already finds this action.
    view->setFetchRemoteAction([timer] { return never(timer); });
    view->setSelectedTab(BranchTab::remote);
    return view;
}

// Inserts a workspace together with a project of its own, whose folder is named after the
// workspace. Names must differ within one seed, or two projects would point at the same folder;
// "open" and "merged" get separate ones.
store::Ref<Workspace> workspace(GallerySeed &seed, const QString &name,
                                const std::optional<QString> &gitBranch)
{
    const QString folder = seed.folder() + QStringLiteral("/") + name;
    QDir().mkpath(folder);
    auto &context = seed.context();
    auto project
        = context.insert(store::make<Project>(QStringLiteral("corvane"), QUrl::fromLocalFile(folder), 0));
    const QDateTime t = GallerySeed::now();
    auto w = context.insert(store::make<Workspace>(QUuid::createUuid(), name, t, t, 0,
                                                   WorkspacePlanStatus::inProgress, gitBranch, false,
                                                   std::nullopt, std::nullopt));
    w->setProject(project);
    return w;
}

// Fills in the pull request fields of a workspace; the base branch is "main" for every caller.
// Setting the URL is also what makes sections() hand the workspace to its view model.
void linkPR(const store::Ref<Workspace> &w, qint64 number, const QString &title, const QString &state,
            const std::optional<QString> &head, const std::optional<QString> &author, qint64 secondsAgo)
{
    w->setPrURL(QStringLiteral("https://github.com/corvane/corvane/pull/%1").arg(number));
    w->setPrNumber(number);
    w->setPrTitle(title);
    w->setPrStateRaw(state);
    w->setPrHeadBranch(head);
    w->setPrBaseBranch(QString("main"));
    w->setPrAuthorLogin(author);
    // Ages count back from the seed's time, not the real clock, so the text stays the same between
    // runs: 7200 is two hours before it, 3 * 86400 three days.
    w->setPrUpdatedAt(GallerySeed::now().addSecs(-secondsAgo));
}

// Every state of the section, one under the other.
QWidget *sections(GallerySeed &seed, QSize)
{
    // The view models and section views are parented to the page, so deleting the page frees them
    // all.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(16);
    // Captures by reference, which is fine because it is called only while this function runs.
    const auto add
        = [&](const store::Ref<Workspace> &w, bool credentials, const std::optional<QString> &error) {
              auto *vm = new InspectorViewModel(seed.clock(), page);
              // Without a workspace no credential check runs over the value shown.
              if (w->prURL())
                  vm->setWorkspace(w);
              // Credentials and error come after the workspace, so these are the last values
              // written and attaching the workspace cannot replace them.
              vm->setHasGitHubCredentials(credentials);
              vm->setPrConnectError(error);
              layout->addWidget(new PullRequestSectionView(vm, &seed.clock(), page));
          };
    auto open = workspace(seed, "open", QString("feature/login"));
    // The head branch differs from the workspace's own "feature/login"; the merged and closed
    // cases use equal names, so this is the one mismatch.
    linkPR(open, 1234, "Add the login form and its validation", "open", QString("feature/login-old"),
           QString("octo"), 7200);
    add(open, true, QString("GitHub API error (502): Bad Gateway"));
    auto merged = workspace(seed, "merged", QString("fix/crash"));
    linkPR(merged, 88, "Fix the crash on launch", "merged", QString("fix/crash"), QString("octo"), 3 * 86400);
    add(merged, true, std::nullopt);
    auto draft = workspace(seed, "draft", QString("wip"));
    // Head branch and author are left out here, which covers a pull request with neither value
    // known.
    linkPR(draft, 91, "Work in progress", "draft", std::nullopt, std::nullopt, 60);
    add(draft, true, std::nullopt);
    auto closed = workspace(seed, "closed", QString("old"));
    linkPR(closed, 12, "An old idea", "closed", QString("old"), QString("someone"), 40 * 86400);
    add(closed, true, std::nullopt);
    // These two have no pull request URL, so add() never attaches the workspace and its name and
    // branch do not reach the view. The pictures differ only in the credentials flag.
    add(workspace(seed, "hint", QString("main")), false, std::nullopt);
    add(workspace(seed, "buttons", QString("main")), true, std::nullopt);
    layout->addStretch(1);
    return page;
}

// State 0 is a filled form, 1 a form that is generating, and any other number a failed attempt to
// create. Only state 0 is used with draft set.
QWidget *createForm(GallerySeed &seed, bool draft, int state)
{
    // Separate names keep the draft and the normal form in separate folders.
    auto w = workspace(seed, draft ? "draft-form" : "form", QString("feature/login"));
    auto model
        = std::make_shared<CreatePRViewModel>(w, w->workingDirectory().value(), draft, nullptr, std::nullopt);
    if (state == 0) {
        model->setPrTitle("Add the login form");
        model->setPrBody(
            "## Summary\n\nAdds the login form with **validation**.\n\n- email field\n- password field\n");
    } else if (state == 1) {
        model->setPrTitle("Add the login form");
        // The title is set first, so the form already has one when generation starts.
        model->toggleGeneration();
    } else {
        model->createPR(); // a blank title
    }
    auto *sheet = new CreatePRSheetView(model);
    return sheet;
}

QWidget *createNormal(GallerySeed &seed, QSize)
{
    return createForm(seed, false, 0);
}
QWidget *createDraft(GallerySeed &seed, QSize)
{
    return createForm(seed, true, 0);
}
QWidget *createGenerating(GallerySeed &seed, QSize)
{
    return createForm(seed, false, 1);
}
QWidget *createError(GallerySeed &seed, QSize)
{
    return createForm(seed, false, 2);
}

// The defaults describe an open pull request that is neither draft nor merged. The merged flag and
// the state text are independent: passing merged as true leaves the state at "open".
PRSummary summary(qint64 number, const QString &title, const QString &head, bool draft = false,
                  bool merged = false, const QString &state = QStringLiteral("open"))
{
    PRSummary pr;
    pr.number = number;
    pr.title = title;
    pr.headBranch = head;
    pr.baseBranch = "main";
    pr.state = state;
    pr.isDraft = draft;
    pr.isMerged = merged;
    pr.authorLogin = QString("octo");
    return pr;
}

QWidget *connectPanel(GallerySeed &seed, int state)
{
    auto *panel = new ConnectPRPanelView(workspace(seed, "Login", QString("feature/login")));
    panel->setBranch(QString("feature/login"));
    // The first entry has the same head branch as the one given to the panel, which is what makes
    // it a fitting suggestion in state 2. The second is the only draft.
    const QList<PRSummary> prs { summary(57, "Add the login form", "feature/login"),
                                 summary(56, "Speed up the transcript", "perf/transcript", true),
                                 summary(53, "Document the settings", "docs/settings") };
    switch (state) {
    case 0:
        panel->setState({}, std::nullopt, true, std::nullopt);
        break;
    case 1:
        panel->setState(
            {}, std::nullopt, false,
            QString(
                "GitHub authentication failed. Store a valid GitHub token with a git credential helper."));
        break;
    case 2:
        // The suggested entry also stays in the full list, so the panel receives number 57 twice.
        panel->setState(prs, prs.first(), false, std::nullopt);
        break;
    default:
        // Reached by state 3 and any number not handled above: no entries, no suggestion, not
        // loading and no error.
        panel->setState({}, std::nullopt, false, std::nullopt);
        break;
    }
    return panel;
}

QWidget *connectLoading(GallerySeed &seed, QSize)
{
    return connectPanel(seed, 0);
}
QWidget *connectError(GallerySeed &seed, QSize)
{
    return connectPanel(seed, 1);
}
QWidget *connectSuggestion(GallerySeed &seed, QSize)
{
    return connectPanel(seed, 2);
}
QWidget *connectEmpty(GallerySeed &seed, QSize)
{
    return connectPanel(seed, 3);
}

// The constant exists only to run its initializer. The calls are joined with &&, so an add() that
// yields false keeps the later views from being registered.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("branch-picker"), QSize(250, 340), &picker })
    && GalleryRegistry::shared().add(
        { QStringLiteral("branch-picker-remote-loading"), QSize(250, 340), &pickerRemoteLoading })
    && GalleryRegistry::shared().add({ QStringLiteral("pr-section"), QSize(320, 760), &sections })
    && GalleryRegistry::shared().add({ QStringLiteral("pr-create"), QSize(520, 520), &createNormal })
    && GalleryRegistry::shared().add({ QStringLiteral("pr-create-draft"), QSize(520, 520), &createDraft })
    && GalleryRegistry::shared().add(
        { QStringLiteral("pr-create-generating"), QSize(520, 520), &createGenerating })
    && GalleryRegistry::shared().add({ QStringLiteral("pr-create-error"), QSize(520, 540), &createError })
    && GalleryRegistry::shared().add(
        { QStringLiteral("pr-connect-loading"), QSize(640, 480), &connectLoading })
    && GalleryRegistry::shared().add({ QStringLiteral("pr-connect-error"), QSize(640, 480), &connectError })
    && GalleryRegistry::shared().add(
        { QStringLiteral("pr-connect-suggestion"), QSize(640, 480), &connectSuggestion })
    && GalleryRegistry::shared().add({ QStringLiteral("pr-connect-empty"), QSize(640, 480), &connectEmpty });

} // namespace
