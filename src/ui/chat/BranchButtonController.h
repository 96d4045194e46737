#pragma once

#include "git/GitBranch.h"
#include "platform/store/Record.h"

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;

namespace corvane {
class BranchPickerView;
class Chat;
class GitService;
class Project;
namespace store {
class ModelContext;
}
} // namespace corvane

namespace corvane::ui {

// The popover the branch button opens: a transient frame (it closes on a click elsewhere) around
// the branch picker.
class BranchPopover : public QFrame
{
    Q_OBJECT
public:
    BranchPopover(const QList<GitBranch> &branches, const std::optional<QString> &currentBranch,
                  QWidget *parent = nullptr);
    BranchPickerView *picker() const { return m_picker; }
    const QList<GitBranch> &branches() const;
    std::optional<QString> currentBranch() const;
    // Opens under `anchor` (global coordinates), preferring its bottom edge.
    void showUnder(const QRect &anchor);

private:
    BranchPickerView *m_picker;
};

// The chat header's branch button: the branch checked out in the chat's folder, fixed for a chat
// in its own worktree; for a chat in the project's checkout, the branch popover and switching the
// checkout. Every use makes its own GitService. Main thread only.
class BranchButtonController : public QObject
{
    Q_OBJECT
public:
    using GitServiceFactory = std::function<std::unique_ptr<GitService>(const QUrl &folder)>;

    static QString fixedToolTip() { return QStringLiteral("Worktree chat - branch is fixed"); }
    static QString switchToolTip() { return QStringLiteral("Click to switch branch"); }

    BranchButtonController(QAbstractButton *button, store::ModelContext &context, QObject *parent = nullptr);
    ~BranchButtonController() override;

    // Tests count or replace the git services made.
    void setGitServiceFactory(GitServiceFactory factory);
    // Modal alerts by default; tests only hear alertShown.
    void setShowsAlerts(bool shows) { m_showsAlerts = shows; }

    QAbstractButton *button() const { return m_button; }
    void setChat(const store::Ref<Chat> &chat) { m_chat = chat; }
    store::Ref<Chat> chat() const { return m_chat; }
    BranchPopover *popover() const { return m_popover; }

    // Reads the branch checked out in the folder into the button; a failure leaves it unchanged.
    // Whether the button now shows the branch read (not when the bound chat changed meanwhile).
    QCoro::Task<bool> loadCurrentBranch(QUrl workingDirectory, bool usesWorktree);
    void updateBranchButton(const QString &branch, bool isFixed);

    // Refuses with the "Uncommitted Changes" alert while the checkout has changes; else lists the
    // local branches and opens the popover at the anchor.
    QCoro::Task<> showBranchPicker(store::Ref<Project> project, QPoint location, bool useButtonBounds);
    // The whole button, or a 1 × 1 rectangle at `location`, in the button's coordinates.
    static QRect popoverAnchor(const QRect &buttonBounds, const QPoint &location, bool useButtonBounds);

    // The picker's four actions.
    void selectBranch(const GitBranch &branch);
    void newBranch();
    QCoro::Task<QList<GitBranch>> refreshBranches();
    QCoro::Task<QList<GitBranch>> fetchRemoteBranches();

    // A remote branch loses its remote's name ("origin/feature/x" checks out "feature/x").
    static QString checkoutName(const GitBranch &branch);
    // Switches the project's checkout; on success records the branch on the project and the chat
    // and saves. A name git would read as an option, or that is no valid branch name, is refused
    // with "Switch Failed" before any switch runs. Returns whether it switched.
    QCoro::Task<bool> switchToBranch(GitBranch branch);

Q_SIGNALS:
    void alertShown(const QString &message, const QString &informativeText);
    // The picker's new-branch action: the chat view opens the new-branch sheet.
    void newBranchRequested();
    void branchSwitched(const QString &name);
    // The button shows another branch or state (its owner lays it out again).
    void buttonUpdated();

private:
    std::unique_ptr<GitService> makeGit(const QUrl &folder) const;
    void wirePicker(BranchPickerView *picker);
    void showAlert(const QString &message, const QString &informativeText);
    void closePopover();

    QPointer<QAbstractButton> m_button;
    store::ModelContext &m_context;
    GitServiceFactory m_factory;
    store::Ref<Chat> m_chat;
    // The picker's service, kept for its refresh and fetch actions.
    std::shared_ptr<GitService> m_pickerGit;
    QPointer<BranchPopover> m_popover;
    bool m_showsAlerts = true;
};

} // namespace corvane::ui
