#pragma once

#include "git/GitOperationQueue.h"
#include "ui/preferences/GitCredentialStore.h"
#include "ui/preferences/GitHubTokenCheck.h"
#include "ui/preferences/GlobalExcludesFile.h"
#include "ui/preferences/SCAccount.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

// Where the token check goes and how long it may stall; tests point it at a local server.
struct TokenCheckOptions {
    QString apiEndpoint;
    int timeoutMs = GitHubTokenCheck::defaultTimeoutMs;
    QString host; // the credential store's host for GitHub

    static TokenCheckOptions standard();
};

// The source-control pane's state and what its controls do. git runs off the GUI thread, one
// command at a time in the order asked.
class SourceControlPaneModel : public QObject
{
    Q_OBJECT
public:
    enum class HelperState { unknown, none, present };

    explicit SourceControlPaneModel(TokenCheckOptions options = TokenCheckOptions::standard(),
                                    QObject *parent = nullptr);
    ~SourceControlPaneModel() override;

    const TokenCheckOptions &options() const { return m_options; }

    bool enableSourceControl() const { return m_enableSourceControl; }
    bool refreshLocalStatusAuto() const { return m_refreshLocalStatusAuto; }
    bool fetchAndRefreshServerStatus() const { return m_fetchAndRefreshServerStatus; }
    bool addAndRemoveFilesAuto() const { return m_addAndRemoveFilesAuto; }
    bool showSourceControlChanges() const { return m_showSourceControlChanges; }
    bool preferRebaseOnPull() const { return m_preferRebaseOnPull; }
    bool showMergeCommitsInLog() const { return m_showMergeCommitsInLog; }
    // The switch handlers: settings are written at once, git keys in their turn.
    void setEnableSourceControl(bool on);
    void setRefreshLocalStatusAuto(bool on);
    void setFetchAndRefreshServerStatus(bool on);
    void setAddAndRemoveFilesAuto(bool on);
    void setShowSourceControlChanges(bool on);
    void setPreferRebaseOnPull(bool on);
    void setShowMergeCommitsInLog(bool on);

    const QList<SCAccount> &accounts() const { return m_accounts; }
    bool isLoadingAccounts() const { return m_isLoadingAccounts; }
    HelperState helperState() const { return m_helperState; }
    // The last git write that failed, for the pane to show; empty when none did.
    QString errorMessage() const { return m_errorMessage; }
    // Whether git work the pane started is still under way (tests wait on it).
    bool isBusy() const { return m_pending > 0; }

    // Sheets, each driven by its own field.
    bool showAddAccountSheet() const { return m_showAddAccountSheet; }
    void setShowAddAccountSheet(bool shown);
    const std::optional<SCAccount> &detailAccount() const { return m_detailAccount; }
    void setDetailAccount(std::optional<SCAccount> account);
    bool showGitSettingsSheet() const { return m_showGitSettingsSheet; }
    void setShowGitSettingsSheet(bool shown);

    // The appearance task: reads the two git keys, then loads the accounts (the list is replaced).
    void appear();
    // The pane left the screen: a running token check stops, and its account is listed by user name.
    void disappear();
    // The add sheet's account, appended as it is.
    void addAccount(const SCAccount &account);
    // Removes the account's credential; only when git did so does the account leave the list and
    // the details sheet close. Returns what went wrong.
    QCoro::Task<GitCredentialStore::Failure> deleteAccount(SCAccount account);

    // For the gallery: a state as the load would leave it, which no appearance replaces.
    void showLoaded(QList<SCAccount> accounts, HelperState helpers);

signals:
    void changed();

private:
    static QCoro::Task<> runAppearance(QPointer<SourceControlPaneModel> self,
                                       std::shared_ptr<GitOperationQueue> queue, TokenCheckOptions options);
    static QCoro::Task<> writeGitKey(QPointer<SourceControlPaneModel> self,
                                     std::shared_ptr<GitOperationQueue> queue, QString key, QString value);
    static QCoro::Task<GitCredentialStore::Failure> runDelete(QPointer<SourceControlPaneModel> self,
                                                              std::shared_ptr<GitOperationQueue> queue,
                                                              SCAccount account);
    void setBusy(bool busy);

    TokenCheckOptions m_options;
    std::shared_ptr<GitOperationQueue> m_queue;
    bool m_enableSourceControl;
    bool m_refreshLocalStatusAuto;
    bool m_fetchAndRefreshServerStatus;
    bool m_addAndRemoveFilesAuto;
    bool m_showSourceControlChanges;
    bool m_preferRebaseOnPull = false;
    bool m_showMergeCommitsInLog = true;
    QList<SCAccount> m_accounts;
    bool m_isLoadingAccounts = false;
    HelperState m_helperState = HelperState::unknown;
    QString m_errorMessage;
    bool m_showAddAccountSheet = false;
    std::optional<SCAccount> m_detailAccount;
    bool m_showGitSettingsSheet = false;
    bool m_fixed = false;
    int m_pending = 0;
    QPointer<GitHubTokenCheck> m_loadCheck;
};

// The add-account sheet: signs in with a personal access token, which goes to git's credential
// store only once GitHub accepted it, and reaches the pane only once git kept it.
class AddAccountSheetModel : public QObject
{
    Q_OBJECT
public:
    static const QString authenticationFailedMessage;

    explicit AddAccountSheetModel(TokenCheckOptions options = TokenCheckOptions::standard(),
                                  QObject *parent = nullptr);
    ~AddAccountSheetModel() override;

    QString accountName() const { return m_accountName; }
    QString token() const { return m_token; }
    void setAccountName(const QString &name);
    void setToken(const QString &token);
    bool isValidating() const { return m_isValidating; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // Both fields hold text (a space counts) and no check runs.
    bool signInEnabled() const;
    // Whether a sign-in is still under way, a cancelled one included (tests wait on it).
    bool isBusy() const { return m_running; }

    // Starts the sign-in; `added` and `closeRequested` follow a success.
    void signIn();
    // Stops a running check (nothing is stored then) and closes the sheet.
    void cancel();

signals:
    void changed();
    void added(const corvane::SCAccount &account);
    void closeRequested();

private:
    static QCoro::Task<> runSignIn(QPointer<AddAccountSheetModel> self, TokenCheckOptions options,
                                   QString accountName, QString token);
    static QCoro::Task<> signInSteps(QPointer<AddAccountSheetModel> self, TokenCheckOptions options,
                                     QString accountName, QString token);

    TokenCheckOptions m_options;
    QString m_accountName;
    QString m_token;
    bool m_isValidating = false;
    std::optional<QString> m_errorMessage;
    QPointer<GitHubTokenCheck> m_check;
    bool m_cancelled = false;
    bool m_running = false;
};

// The git settings sheet: the global commit author and the global ignore patterns. The excludes
// file is edited in place, keeping its comments and other lines.
class GitSettingsSheetModel : public QObject
{
    Q_OBJECT
public:
    explicit GitSettingsSheetModel(QObject *parent = nullptr);
    ~GitSettingsSheetModel() override;

    QString authorName() const { return m_authorName; }
    QString authorEmail() const { return m_authorEmail; }
    bool nameDirty() const { return m_nameDirty; }
    bool emailDirty() const { return m_emailDirty; }
    // Typing: marks the field changed.
    void editAuthorName(const QString &text);
    void editAuthorEmail(const QString &text);
    // Return in a field: writes it at once.
    void commitAuthorName();
    void commitAuthorEmail();
    // Done: writes what changed, then asks to close.
    void done();

    const QStringList &ignoredPatterns() const { return m_ignoredPatterns; }
    std::optional<QString> selectedPattern() const { return m_selectedPattern; }
    void setSelectedPattern(std::optional<QString> pattern);
    bool removeEnabled() const { return m_selectedPattern.has_value(); }
    void addIgnoredPattern(const QString &typed);
    void removeSelectedPattern();
    // The file the patterns live in, as the note names it.
    QString excludesFileDisplayPath() const;
    GlobalExcludesFile::Source excludesSource() const { return m_location.source; }
    // What went wrong last (a write, an unreadable file); empty when nothing did.
    QString errorMessage() const { return m_errorMessage; }
    bool isBusy() const { return m_pending > 0; }
    bool isLoaded() const { return m_loaded; }

    void load();

    // For the gallery: values as a load would leave them.
    void showLoaded(const QString &name, const QString &email, const QStringList &patterns,
                    const GlobalExcludesFile::Location &location);

signals:
    void changed();
    void closeRequested();

private:
    static QCoro::Task<> runLoad(QPointer<GitSettingsSheetModel> self,
                                 std::shared_ptr<GitOperationQueue> queue);
    static QCoro::Task<> runWrite(QPointer<GitSettingsSheetModel> self,
                                  std::shared_ptr<GitOperationQueue> queue, QString key, QString value,
                                  bool closeAfter);
    enum class Edit { add, remove };
    static QCoro::Task<> runEdit(QPointer<GitSettingsSheetModel> self,
                                 std::shared_ptr<GitOperationQueue> queue, Edit edit, QString pattern);
    void setBusy(bool busy);

    std::shared_ptr<GitOperationQueue> m_queue;
    QString m_authorName;
    QString m_authorEmail;
    bool m_nameDirty = false;
    bool m_emailDirty = false;
    QStringList m_ignoredPatterns;
    std::optional<QString> m_selectedPattern;
    GlobalExcludesFile::Location m_location;
    QString m_errorMessage;
    bool m_loaded = false;
    int m_pending = 0;
};

} // namespace corvane
