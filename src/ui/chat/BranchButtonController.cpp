/*
 * Runs a button that shows a folder's git branch and opens a popover to switch it. The git work is
 * done in coroutines that may outlive the controller, so they hold a QPointer to it and test it
 * after a wait before touching members. showBranchPicker() checks for uncommitted changes, lists
 * the branches and wires the picker; a pick closes the popover and goes through switchToBranch(),
 * which checks the name, switches, then updates the records and the button. Git failures end in a
 * log line, an alert or an exception passed to the picker.
 */
#include "ui/chat/BranchButtonController.h"

#include "git/GitError.h"
#include "git/GitService.h"
#include "model/Chat.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/store/ModelContext.h"
#include "ui/sourcecontrol/BranchPickerView.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDebug>
#include <QMessageBox>
#include <QVBoxLayout>

namespace corvane::ui {

BranchPopover::BranchPopover(const QList<GitBranch> &branches, const std::optional<QString> &currentBranch,
                             QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_picker(new BranchPickerView(branches, currentBranch, this))
{
    setObjectName(QStringLiteral("branchPopover"));
    // Closing also destroys the popover, after which the controller's QPointer to it reads null.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_picker);
}

const QList<GitBranch> &BranchPopover::branches() const
{
    return m_picker->initialBranches();
}

std::optional<QString> BranchPopover::currentBranch() const
{
    return m_picker->currentBranch();
}

void BranchPopover::showUnder(const QRect &anchor)
{
    // Sized before it is shown. QRect::bottom() is top + height - 1, so an anchor at 100 with
    // height 20 ends at 119 and the popover starts at 120, touching it without overlap.
    adjustSize();
    move(anchor.left(), anchor.bottom() + 1);
    show();
}

BranchButtonController::BranchButtonController(QAbstractButton *button, store::ModelContext &context,
                                               QObject *parent)
    : QObject(parent)
    , m_button(button)
    , m_context(context)
{
}

BranchButtonController::~BranchButtonController()
{
    // The popover's parent is the button, not this object, so it would otherwise stay open after
    // the controller is gone.
    closePopover();
}

void BranchButtonController::setGitServiceFactory(GitServiceFactory factory)
{
    m_factory = std::move(factory);
}

std::unique_ptr<GitService> BranchButtonController::makeGit(const QUrl &folder) const
{
    if (m_factory)
        return m_factory(folder);
    return std::make_unique<GitService>(folder);
}

void BranchButtonController::showAlert(const QString &message, const QString &informativeText)
{
    // Sent before the check, so listeners hear of the alert whether or not a box is shown.
    emit alertShown(message, informativeText);
    if (!m_showsAlerts)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok,
                                m_button ? m_button->window() : nullptr);
    box->setInformativeText(informativeText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the coroutines that raise alerts do not sit in a nested event
    // loop.
    box->open();
}

void BranchButtonController::closePopover()
{
    if (m_popover)
        m_popover->close();
}

// The arguments are taken by value because the coroutine still needs them after it suspends, when
// a caller's reference could be gone.
QCoro::Task<bool> BranchButtonController::loadCurrentBranch(QUrl workingDirectory, bool usesWorktree)
{
    const QPointer<BranchButtonController> self(this);
    // The button shows whichever chat is bound when the read ends; another chat's answer is stale.
    const QUuid chatId = m_chat ? m_chat->id() : QUuid();
    std::unique_ptr<GitService> git = makeGit(workingDirectory);
    QString output;
    try {
        // On a detached HEAD git prints "HEAD" itself, and that becomes the button's text.
        QStringList arguments { QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                                QStringLiteral("HEAD") };
        output = co_await git->run(std::move(arguments));
    } catch (const std::exception &error) {
        // A folder that is no repository shows no branch: the button keeps its title.
        qDebug().noquote() << QStringLiteral("[ChatVC] No branch read: ") + userFacingDescription(error);
        co_return false;
    }
    // The controller is tested before its chat is read. No chat before and none after compare as
    // equal null ids, so that answer is still used.
    if (!self || (self->m_chat ? self->m_chat->id() : QUuid()) != chatId)
        co_return false;
    self->updateBranchButton(output.trimmed(), usesWorktree);
    co_return true;
}

void BranchButtonController::updateBranchButton(const QString &branch, bool isFixed)
{
    if (!m_button)
        return;
    m_button->setText(branch);
    m_button->setEnabled(!isFixed);
    m_button->setToolTip(isFixed ? fixedToolTip() : switchToolTip());
    Q_EMIT buttonUpdated();
}

QRect BranchButtonController::popoverAnchor(const QRect &buttonBounds, const QPoint &location,
                                            bool useButtonBounds)
{
    return useButtonBounds ? buttonBounds : QRect(location, QSize(1, 1));
}

QCoro::Task<> BranchButtonController::showBranchPicker(store::Ref<Project> project, QPoint location,
                                                       bool useButtonBounds)
{
    if (!project)
        co_return;
    const QPointer<BranchButtonController> self(this);
    // Held as shared because the picker's refresh and fetch go on using this service after the
    // coroutine ends.
    std::shared_ptr<GitService> git = makeGit(project->path());
    QList<GitBranch> branches;
    try {
        if (co_await git->hasUncommittedChanges()) {
            if (self)
                self->showAlert(
                    QStringLiteral("Uncommitted Changes"),
                    QStringLiteral("Please commit or stash your changes before switching branches."));
            co_return;
        }
        branches = co_await git->listBranches();
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("[ChatVC] Failed to load branches: ")
                + userFacingDescription(error);
        // A failed listing is only logged; no popover opens.
        co_return;
    }
    if (!self || !self->m_button)
        co_return;
    // The old popover must close before m_popover is overwritten, or nothing here could close it
    // any more.
    self->closePopover();
    self->m_pickerGit = git;
    // The branch git has checked out, which a switch made in a terminal changes too.
    std::optional<QString> current;
    for (const GitBranch &branch : std::as_const(branches))
        if (branch.isCurrent)
            current = branch.name;
    auto *popover = new BranchPopover(branches, current, self->m_button);
    self->m_popover = popover;
    self->wirePicker(popover->picker());
    const QRect anchor = popoverAnchor(self->m_button->rect(), location, useButtonBounds);
    // The popup is placed in screen coordinates while the anchor is in the button's, so its corner
    // is mapped and its size kept.
    popover->showUnder(QRect(self->m_button->mapToGlobal(anchor.topLeft()), anchor.size()));
}

namespace {
QCoro::Task<QList<GitBranch>> pickerHostGone()
{
    throw std::runtime_error("The branch button is gone.");
    // Not reached, but it makes this function a coroutine: the exception is then stored in the
    // task and thrown where the picker awaits it, not at the call.
    co_return QList<GitBranch> {};
}
} // namespace

void BranchButtonController::wirePicker(BranchPickerView *picker)
{
    const QPointer<BranchButtonController> self(this);
    connect(picker, &BranchPickerView::branchSelected, this, &BranchButtonController::selectBranch);
    connect(picker, &BranchPickerView::newBranchRequested, this, &BranchButtonController::newBranch);
    // The loaders are called while the picker lives; what they load ends in the picker only.
    picker->setRefreshAction([self] { return self ? self->refreshBranches() : pickerHostGone(); });
    picker->setFetchRemoteAction([self] { return self ? self->fetchRemoteBranches() : pickerHostGone(); });
}

void BranchButtonController::selectBranch(const GitBranch &branch)
{
    closePopover();
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    // The branch is copied into it, so the picker may go away meanwhile.
    switchToBranch(branch);
}

void BranchButtonController::newBranch()
{
    closePopover();
    emit newBranchRequested();
}

QCoro::Task<QList<GitBranch>> BranchButtonController::refreshBranches()
{
    // The local copy keeps the service alive if another popover replaces m_pickerGit during the
    // fetch. No member is read after this, so the controller may go too.
    const std::shared_ptr<GitService> git = m_pickerGit;
    if (!git)
        co_return QList<GitBranch> {};
    QStringList arguments { QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--prune") };
    // A failure is not caught here; it reaches whoever awaits the task.
    co_await git->run(std::move(arguments));
    co_return co_await git->listBranches();
}

QCoro::Task<QList<GitBranch>> BranchButtonController::fetchRemoteBranches()
{
    const std::shared_ptr<GitService> git = m_pickerGit;
    if (!git)
        co_return QList<GitBranch> {};
    co_return co_await git->listRemoteBranches();
}

QString BranchButtonController::checkoutName(const GitBranch &branch)
{
    if (!branch.isRemote)
        return branch.name;
    // Cuts at the first slash only, so slashes inside the branch name survive. "origin/" gives an
    // empty name, which switchToBranch() refuses.
    const qsizetype slash = branch.name.indexOf(QLatin1Char('/'));
    return slash < 0 ? branch.name : branch.name.mid(slash + 1);
}

QCoro::Task<bool> BranchButtonController::switchToBranch(GitBranch branch)
{
    // setChat() may bind another chat during the waits; the local references keep the records on
    // the chat the switch was started for.
    const store::Ref<Chat> chat = m_chat;
    const store::Ref<Workspace> workspace = chat ? chat->workspace() : nullptr;
    const store::Ref<Project> project = workspace ? workspace->project() : nullptr;
    if (!project)
        co_return false;
    const QPointer<BranchButtonController> self(this);
    const QString name = checkoutName(branch);
    const QString refused = QStringLiteral("\"%1\" is not a valid branch name.").arg(name);
    // Tested before any git command is built, since a leading "-" would be taken as an option by
    // the check below as well.
    if (name.isEmpty() || name.startsWith(QLatin1Char('-'))) {
        showAlert(QStringLiteral("Switch Failed"), refused);
        co_return false;
    }
    std::unique_ptr<GitService> git = makeGit(project->path());
    bool valid = false;
    try {
        // With --branch git prints the name it resolved to, and that output is what gets compared.
        QStringList arguments { QStringLiteral("check-ref-format"), QStringLiteral("--branch"), name };
        const QString normalized = co_await git->run(std::move(arguments));
        // "@{-1}" and the like pass the check as another branch's name; only the name itself does.
        valid = normalized.trimmed() == name;
    } catch (const std::exception &error) {
        qInfo().noquote() << QStringLiteral("[ChatVC] Branch name refused: ") + userFacingDescription(error);
        valid = false;
    }
    if (!valid) {
        if (self)
            self->showAlert(QStringLiteral("Switch Failed"), refused);
        co_return false;
    }
    try {
        QStringList arguments { QStringLiteral("switch"), name };
        co_await git->run(std::move(arguments));
    } catch (const std::exception &error) {
        if (self)
            self->showAlert(QStringLiteral("Switch Failed"), userFacingDescription(error));
        co_return false;
    }
    // The checkout has moved by now, so the records are updated even if the controller is gone.
    // Saving needs its context, so in that case it is left out here and the result is still true.
    project->setCurrentBranch(name);
    project->setBranchCheckedAt(QDateTime::currentDateTimeUtc());
    chat->setGitBranch(name);
    if (!self)
        co_return true;
    self->updateBranchButton(name, false);
    // A failed save does not undo the switch: it is logged, and the signal and the true result
    // still follow.
    try {
        self->m_context.save();
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("[ChatVC] Saving the branch switch failed: ")
                + QString::fromUtf8(error.what());
    }
    emit self->branchSwitched(name);
    co_return true;
}

} // namespace corvane::ui
