#pragma once

#include "git/GitFileStatus.h"
#include "git/GitOperation.h"

#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AddRemoteSheet;
class BranchSelectSheetView;
class CommitTextInputView;
class GenerateControl;
class InspectorPresenter;
class InspectorViewModel;
class ModifiedFilesList;
class PushStatusButton;

namespace design {
class KestoButton;
class KestoMenuButton;
} // namespace design
namespace ui {
class RenderObserver;
}

// The inspector's source-control tab over the window's inspector model. It keeps no git state:
// every render decides each section's presence, texts and enablement from the model's fields
// (the rules of SourceControlRules), so sections come and go as the model changes. Its own state
// is what a view owns: which sheet or confirmation is open, the URL being typed, the height of
// the commit input. Actions start the model's operations without waiting for them; only adding a
// remote and the merge and rebase entries act when theirs end.
class ModifiedView : public QWidget
{
    Q_OBJECT
public:
    ModifiedView(InspectorViewModel &inspector, InspectorPresenter *presenter, QWidget *parent = nullptr);
    ~ModifiedView() override;

    InspectorViewModel &inspectorVM() const { return m_vm; }
    void render();
    ui::RenderObserver *renderObserver() const { return m_render; }
    // The bottom panel's animation when the push rule, the pull rule or the list's emptiness
    // changes; 0 applies changes at once (tests).
    void setAnimationDuration(int ms);
    bool isPanelAnimating() const { return m_panelAnimation.state() == QAbstractAnimation::Running; }

    // The pull-request section's place at the top of the repository view.
    QWidget *makePullRequestSection();

    // The parts, for the window and tests.
    QWidget *noRepositoryView() const { return m_noRepository; }
    design::KestoButton *initializeButton() const { return m_initialize; }
    QWidget *repositoryView() const { return m_repository; }
    QWidget *pullRequestSection() const { return m_prSection; }
    ModifiedFilesList *filesList() const { return m_files; }
    QWidget *bottomPanel() const { return m_panel; }
    QPushButton *addRemoteButton() const { return m_addRemote; }
    QWidget *errorBanner() const { return m_banner; }
    QLabel *errorLabel() const { return m_bannerText; }
    QPushButton *dismissErrorButton() const { return m_dismiss; }
    // Copies the banner's whole text; shows all of it when it is longer than the banner's lines.
    QPushButton *copyErrorButton() const { return m_copyError; }
    QPushButton *expandErrorButton() const { return m_expandError; }
    QWidget *noticeBanner() const { return m_notice; }
    QLabel *noticeLabel() const { return m_noticeText; }
    QPushButton *dismissNoticeButton() const { return m_dismissNotice; }
    // A stopped merge, rebase, cherry-pick or revert, with its Continue and Abort.
    QWidget *operationBar() const { return m_operationBar; }
    QLabel *operationLabel() const { return m_operationText; }
    design::KestoButton *continueButton() const { return m_continue; }
    design::KestoButton *abortButton() const { return m_abort; }
    design::KestoButton *fetchButton() const { return m_fetch; }
    design::KestoButton *pullButton() const { return m_pull; }
    design::KestoButton *discardAllButton() const { return m_discardAll; }
    design::KestoMenuButton *gitMenuButton() const { return m_menuButton; }
    QMenu *gitMenu() const;
    CommitTextInputView *commitInput() const { return m_commitInput; }
    qreal commitTextHeight() const { return m_commitTextHeight; }
    GenerateControl *generateControl() const { return m_generate; }
    design::KestoButton *commitButton() const { return m_commit; }
    PushStatusButton *pushButton() const { return m_push; }
    // Shown while a commit, merge, rebase, pull or stash runs; it cancels them.
    design::KestoButton *cancelGitButton() const { return m_cancelGit; }
    AddRemoteSheet *addRemoteSheet() const;
    BranchSelectSheetView *mergeSheet() const;
    BranchSelectSheetView *rebaseSheet() const;
    QMessageBox *discardConfirmation() const;
    // Asked when a pull met a diverged branch: "Merge", "Rebase" or "Cancel".
    QMessageBox *reconcileQuestion() const;

    // What the controls and menus do.
    std::optional<QUrl> fileURL(const GitFileStatus &file) const;
    void openDiff(const GitFileStatus &file);
    void openInEditor(const GitFileStatus &file);
    void preview(const GitFileStatus &file);
    void copyPath(const GitFileStatus &file);
    void showInFileManager(const GitFileStatus &file);
    void discardChanges(const GitFileStatus &file);
    // A row's context menu (owned by `parent`).
    QMenu *makeFileMenu(const GitFileStatus &file, QWidget *parent);
    void openAddRemoteSheet();
    void openDiscardConfirmation();
    // The discard-all question; its "Discard All" button is named "confirmDiscardAll". With an
    // operation stopped half way, it says that the operation is ended too.
    static QMessageBox *makeDiscardConfirmation(QWidget *parent,
                                                const std::optional<GitOperation> &operation = std::nullopt);
    void chooseMergeBranch();
    void chooseRebaseBranch();
    void askHowToReconcile(int ahead, int behind);

signals:
    // The git actions menu finished loading branches and opened its sheet.
    void branchSheetOpened();

private:
    QWidget *makeNoRepositoryView();
    QWidget *makeRepositoryView();
    QWidget *makeErrorBanner();
    QWidget *makeNoticeBanner();
    QWidget *makeOperationBar();
    void renderBanners();
    QWidget *makeCommitArea();
    void fillGitMenu();
    void renderNoRepository();
    void renderPanel();
    void renderSheets();
    void setMergePicker(bool shown);
    void setRebasePicker(bool shown);
    void closeRemoteSheet();
    void startPanelAnimation(bool pushWasShown, bool pushShown);
    void applyPanelProgress(qreal t);

    static QCoro::Task<> addRemote(QPointer<ModifiedView> self, QString url);
    static QCoro::Task<> loadBranchesThenShow(QPointer<ModifiedView> self, bool merge);

    InspectorViewModel &m_vm;
    InspectorPresenter *m_presenter;
    ui::RenderObserver *m_render = nullptr;

    QWidget *m_noRepository = nullptr;
    QLabel *m_emptySymbol = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyMessage = nullptr;
    design::KestoButton *m_initialize = nullptr;

    QWidget *m_repository = nullptr;
    QWidget *m_prSection = nullptr;
    ModifiedFilesList *m_files = nullptr;
    QWidget *m_panel = nullptr;
    QVBoxLayout *m_panelLayout = nullptr;
    QPushButton *m_addRemote = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerSymbol = nullptr;
    QLabel *m_bannerText = nullptr;
    QPushButton *m_dismiss = nullptr;
    QPushButton *m_copyError = nullptr;
    QPushButton *m_expandError = nullptr;
    bool m_errorExpanded = false;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeSymbol = nullptr;
    QLabel *m_noticeText = nullptr;
    QPushButton *m_dismissNotice = nullptr;
    QWidget *m_operationBar = nullptr;
    QLabel *m_operationSymbol = nullptr;
    QLabel *m_operationText = nullptr;
    design::KestoButton *m_continue = nullptr;
    design::KestoButton *m_abort = nullptr;
    QWidget *m_syncBar = nullptr;
    design::KestoButton *m_fetch = nullptr;
    design::KestoButton *m_pull = nullptr;
    design::KestoButton *m_cancelGit = nullptr;
    design::KestoButton *m_discardAll = nullptr;
    design::KestoMenuButton *m_menuButton = nullptr;
    QAction *m_stashAction = nullptr;
    QAction *m_pushAction = nullptr;
    CommitTextInputView *m_commitInput = nullptr;
    GenerateControl *m_generate = nullptr;
    design::KestoButton *m_commit = nullptr;
    PushStatusButton *m_push = nullptr;

    // View state.
    QPointer<AddRemoteSheet> m_remoteSheet;
    QString m_remoteURL;
    QPointer<BranchSelectSheetView> m_mergeSheet;
    QPointer<BranchSelectSheetView> m_rebaseSheet;
    bool m_showMergePicker = false;
    bool m_showRebasePicker = false;
    QPointer<QMessageBox> m_discardConfirm;
    QPointer<QMessageBox> m_reconcileQuestion;
    qreal m_commitTextHeight;

    // The panel's animation and the values it follows.
    QVariantAnimation m_panelAnimation;
    int m_animationMs;
    std::optional<std::tuple<bool, bool, bool>> m_panelKey;
    int m_panelFrom = 0;
    int m_panelTo = 0;
    bool m_pushEntering = false;
    bool m_pushLeaving = false;
};

} // namespace corvane
