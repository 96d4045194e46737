#include "ui/preferences/SourceControlModels.h"

#include "git/PRService.h"
#include "platform/Log.h"
#include "platform/RunOn.h"
#include "services/AppSettings.h"
#include "ui/preferences/GlobalGitConfig.h"

#include <QThreadPool>

#include <qcoro/qcorosignal.h>

namespace corvane {

namespace {

const QString pullRebaseKey = QStringLiteral("pull.rebase");
const QString showMergesKey = QStringLiteral("log.showMerges");
const QString userNameKey = QStringLiteral("user.name");
const QString userEmailKey = QStringLiteral("user.email");
const QString excludesFileKey = QStringLiteral("core.excludesFile");

QString gitBool(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// The result of a token check that ran on its own object, which goes once it has answered.
QCoro::Task<GitHubTokenCheck::Result> awaitCheck(GitHubTokenCheck *check)
{
    const GitHubTokenCheck::Result result = co_await qCoro(check, &GitHubTokenCheck::finished);
    check->deleteLater();
    co_return result;
}

// File work leaves the GUI thread: a write ends with a sync to disk.
QCoro::Task<GlobalExcludesFile::Read> readOffThread(QString path)
{
    auto job = runOn(*QThreadPool::globalInstance(), [path] { return GlobalExcludesFile::read(path); });
    co_return co_await std::move(job);
}

QCoro::Task<std::optional<QString>> writeOffThread(QString path, QString text)
{
    auto job = runOn(*QThreadPool::globalInstance(),
                     [path, text] { return GlobalExcludesFile::write(path, text); });
    co_return co_await std::move(job);
}

QString notUtf8Message(const QString &path)
{
    return QStringLiteral("%1 is not UTF-8 text, so Corvane leaves it as it is.")
        .arg(GlobalExcludesFile::displayPath(path));
}

} // namespace

TokenCheckOptions TokenCheckOptions::standard()
{
    return { PRService::defaultAPIEndpoint(), GitHubTokenCheck::defaultTimeoutMs, gitHubHost() };
}

// --- The pane ---

SourceControlPaneModel::SourceControlPaneModel(TokenCheckOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_queue(std::make_shared<GitOperationQueue>())
    , m_enableSourceControl(AppSettings::shared().enableSourceControl())
    , m_refreshLocalStatusAuto(AppSettings::shared().refreshLocalStatusAuto())
    , m_fetchAndRefreshServerStatus(AppSettings::shared().fetchAndRefreshServerStatus())
    , m_addAndRemoveFilesAuto(AppSettings::shared().addAndRemoveFilesAuto())
    , m_showSourceControlChanges(AppSettings::shared().showSourceControlChanges())
{
}

SourceControlPaneModel::~SourceControlPaneModel() = default;

void SourceControlPaneModel::setEnableSourceControl(bool on)
{
    m_enableSourceControl = on;
    AppSettings::shared().setEnableSourceControl(on);
    emit changed();
}

void SourceControlPaneModel::setRefreshLocalStatusAuto(bool on)
{
    m_refreshLocalStatusAuto = on;
    AppSettings::shared().setRefreshLocalStatusAuto(on);
    emit changed();
}

void SourceControlPaneModel::setFetchAndRefreshServerStatus(bool on)
{
    m_fetchAndRefreshServerStatus = on;
    AppSettings::shared().setFetchAndRefreshServerStatus(on);
    emit changed();
}

void SourceControlPaneModel::setAddAndRemoveFilesAuto(bool on)
{
    m_addAndRemoveFilesAuto = on;
    AppSettings::shared().setAddAndRemoveFilesAuto(on);
    emit changed();
}

void SourceControlPaneModel::setShowSourceControlChanges(bool on)
{
    m_showSourceControlChanges = on;
    AppSettings::shared().setShowSourceControlChanges(on);
    emit changed();
}

void SourceControlPaneModel::setPreferRebaseOnPull(bool on)
{
    m_preferRebaseOnPull = on;
    emit changed();
    writeGitKey(this, m_queue, pullRebaseKey, gitBool(on));
}

void SourceControlPaneModel::setShowMergeCommitsInLog(bool on)
{
    m_showMergeCommitsInLog = on;
    emit changed();
    writeGitKey(this, m_queue, showMergesKey, gitBool(on));
}

void SourceControlPaneModel::setShowAddAccountSheet(bool shown)
{
    if (m_showAddAccountSheet == shown)
        return;
    m_showAddAccountSheet = shown;
    emit changed();
}

void SourceControlPaneModel::setDetailAccount(std::optional<SCAccount> account)
{
    m_detailAccount = std::move(account);
    emit changed();
}

void SourceControlPaneModel::setShowGitSettingsSheet(bool shown)
{
    if (m_showGitSettingsSheet == shown)
        return;
    m_showGitSettingsSheet = shown;
    emit changed();
}

void SourceControlPaneModel::setBusy(bool busy)
{
    m_pending += busy ? 1 : -1;
}

void SourceControlPaneModel::appear()
{
    // One load at a time; an appearance during one finds its result.
    if (m_isLoadingAccounts || m_fixed)
        return;
    m_isLoadingAccounts = true;
    emit changed();
    runAppearance(this, m_queue, m_options);
}

void SourceControlPaneModel::disappear()
{
    if (m_loadCheck)
        m_loadCheck->cancel();
}

QCoro::Task<> SourceControlPaneModel::runAppearance(QPointer<SourceControlPaneModel> self,
                                                    std::shared_ptr<GitOperationQueue> queue,
                                                    TokenCheckOptions options)
{
    self->setBusy(true);
    auto turn = co_await queue->acquire();
    const std::optional<QString> rebase = co_await readGlobalGitConfig(pullRebaseKey);
    const std::optional<QString> merges = co_await readGlobalGitConfig(showMergesKey);
    if (!self)
        co_return;
    self->m_preferRebaseOnPull = rebase == QStringLiteral("true");
    self->m_showMergeCommitsInLog = merges != QStringLiteral("false");
    emit self->changed();

    const GitCredentialStore::Helpers helpers = co_await GitCredentialStore::configuredHelpers();
    std::optional<GitCredentialStore::Credential> credential;
    if (!helpers.known || !helpers.names.isEmpty())
        credential = co_await GitCredentialStore::fill(options.host);
    // Switches may write while the token is checked.
    {
        GitOperationQueue::Turn released = std::move(turn);
    }
    if (!self)
        co_return;
    self->m_helperState = !helpers.known ? HelperState::unknown
        : helpers.names.isEmpty()        ? HelperState::none
                                         : HelperState::present;
    QList<SCAccount> loaded;
    if (credential) {
        SCAccount account { QUuid::createUuid(), SCAccountProvider::github, options.host,
                            credential->username, std::nullopt };
        auto *check = new GitHubTokenCheck(options.apiEndpoint, options.timeoutMs, self);
        self->m_loadCheck = check;
        check->start(credential->password);
        const GitHubTokenCheck::Result result = co_await awaitCheck(check);
        if (!self)
            co_return;
        if (result.accepted())
            account.displayName = result.login;
        loaded << account;
    }
    // The store is the only record: what it holds now is the list.
    self->m_accounts = loaded;
    self->m_isLoadingAccounts = false;
    self->setBusy(false);
    emit self->changed();
}

QCoro::Task<> SourceControlPaneModel::writeGitKey(QPointer<SourceControlPaneModel> self,
                                                  std::shared_ptr<GitOperationQueue> queue, QString key,
                                                  QString value)
{
    self->setBusy(true);
    auto turn = co_await queue->acquire();
    const std::optional<QString> failure = co_await setGlobalGitConfig(key, value);
    std::optional<QString> now;
    if (failure)
        now = co_await readGlobalGitConfig(key);
    if (!self)
        co_return;
    self->m_errorMessage = failure.value_or(QString());
    if (failure) {
        // The switch shows what git holds, not what was asked.
        if (key == pullRebaseKey)
            self->m_preferRebaseOnPull = now == QStringLiteral("true");
        else
            self->m_showMergeCommitsInLog = now != QStringLiteral("false");
    }
    self->setBusy(false);
    emit self->changed();
}

void SourceControlPaneModel::addAccount(const SCAccount &account)
{
    m_accounts.append(account);
    emit changed();
}

QCoro::Task<GitCredentialStore::Failure> SourceControlPaneModel::deleteAccount(SCAccount account)
{
    return runDelete(this, m_queue, std::move(account));
}

QCoro::Task<GitCredentialStore::Failure>
SourceControlPaneModel::runDelete(QPointer<SourceControlPaneModel> self,
                                  std::shared_ptr<GitOperationQueue> queue, SCAccount account)
{
    self->setBusy(true);
    auto turn = co_await queue->acquire();
    const GitCredentialStore::Failure failure
        = co_await GitCredentialStore::reject(account.host, account.username);
    if (!self)
        co_return failure;
    self->setBusy(false);
    if (!failure) {
        self->m_accounts.removeAll(account);
        self->m_detailAccount.reset();
    }
    emit self->changed();
    co_return failure;
}

void SourceControlPaneModel::showLoaded(QList<SCAccount> accounts, HelperState helpers)
{
    m_fixed = true;
    m_accounts = std::move(accounts);
    m_helperState = helpers;
    m_isLoadingAccounts = false;
    emit changed();
}

// --- The add-account sheet ---

const QString AddAccountSheetModel::authenticationFailedMessage
    = QStringLiteral("Authentication failed. Check your token and try again.");

AddAccountSheetModel::AddAccountSheetModel(TokenCheckOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

AddAccountSheetModel::~AddAccountSheetModel() = default;

void AddAccountSheetModel::setAccountName(const QString &name)
{
    m_accountName = name;
    emit changed();
}

void AddAccountSheetModel::setToken(const QString &token)
{
    m_token = token;
    emit changed();
}

bool AddAccountSheetModel::signInEnabled() const
{
    return !m_accountName.isEmpty() && !m_token.isEmpty() && !m_isValidating;
}

void AddAccountSheetModel::signIn()
{
    if (!signInEnabled())
        return;
    // A line break would let a value add lines of its own to git's input.
    if (preferencesgit::holdsLineBreakOrNul(m_accountName) || preferencesgit::holdsLineBreakOrNul(m_token)) {
        m_errorMessage = QStringLiteral("The account name and the token cannot hold line breaks.");
        emit changed();
        return;
    }
    m_isValidating = true;
    m_errorMessage.reset();
    m_cancelled = false;
    m_running = true;
    emit changed();
    runSignIn(this, m_options, m_accountName, m_token);
}

void AddAccountSheetModel::cancel()
{
    m_cancelled = true;
    if (m_check)
        m_check->cancel();
    emit closeRequested();
}

QCoro::Task<> AddAccountSheetModel::runSignIn(QPointer<AddAccountSheetModel> self, TokenCheckOptions options,
                                              QString accountName, QString token)
{
    co_await signInSteps(self, std::move(options), std::move(accountName), std::move(token));
    if (self)
        self->m_running = false;
}

QCoro::Task<> AddAccountSheetModel::signInSteps(QPointer<AddAccountSheetModel> self,
                                                TokenCheckOptions options, QString accountName, QString token)
{
    // Nothing can keep the token: say so before it goes anywhere.
    const GitCredentialStore::Helpers helpers = co_await GitCredentialStore::configuredHelpers();
    if (!self || self->m_cancelled)
        co_return;
    if (helpers.known && helpers.names.isEmpty()) {
        self->m_errorMessage = GitCredentialStore::noHelperMessage;
        self->m_isValidating = false;
        emit self->changed();
        co_return;
    }
    auto *check = new GitHubTokenCheck(options.apiEndpoint, options.timeoutMs, self);
    self->m_check = check;
    check->start(token);
    const GitHubTokenCheck::Result result = co_await awaitCheck(check);
    if (!self || self->m_cancelled || result.cancelled)
        co_return;
    if (!result.accepted()) {
        self->m_errorMessage = authenticationFailedMessage;
        self->m_isValidating = false;
        emit self->changed();
        co_return;
    }
    const GitCredentialStore::Failure failure
        = co_await GitCredentialStore::approve(options.host, accountName, token);
    if (!self)
        co_return;
    self->m_isValidating = false;
    if (failure) {
        self->m_errorMessage = *failure;
        emit self->changed();
        co_return;
    }
    emit self->added(SCAccount { QUuid::createUuid(), SCAccountProvider::github, options.host, accountName,
                                 std::nullopt });
    emit self->changed();
    emit self->closeRequested();
}

// --- The git settings sheet ---

GitSettingsSheetModel::GitSettingsSheetModel(QObject *parent)
    : QObject(parent)
    , m_queue(std::make_shared<GitOperationQueue>())
    , m_location(GlobalExcludesFile::locate(std::nullopt))
{
}

GitSettingsSheetModel::~GitSettingsSheetModel() = default;

void GitSettingsSheetModel::setBusy(bool busy)
{
    m_pending += busy ? 1 : -1;
}

void GitSettingsSheetModel::editAuthorName(const QString &text)
{
    m_authorName = text;
    m_nameDirty = true;
    emit changed();
}

void GitSettingsSheetModel::editAuthorEmail(const QString &text)
{
    m_authorEmail = text;
    m_emailDirty = true;
    emit changed();
}

void GitSettingsSheetModel::commitAuthorName()
{
    m_nameDirty = false;
    runWrite(this, m_queue, userNameKey, m_authorName, false);
}

void GitSettingsSheetModel::commitAuthorEmail()
{
    m_emailDirty = false;
    runWrite(this, m_queue, userEmailKey, m_authorEmail, false);
}

void GitSettingsSheetModel::done()
{
    m_errorMessage.clear();
    const bool name = m_nameDirty;
    const bool email = m_emailDirty;
    m_nameDirty = false;
    m_emailDirty = false;
    if (name)
        runWrite(this, m_queue, userNameKey, m_authorName, !email);
    if (email)
        runWrite(this, m_queue, userEmailKey, m_authorEmail, true);
    if (!name && !email)
        emit closeRequested();
}

QCoro::Task<> GitSettingsSheetModel::runWrite(QPointer<GitSettingsSheetModel> self,
                                              std::shared_ptr<GitOperationQueue> queue, QString key,
                                              QString value, bool closeAfter)
{
    self->setBusy(true);
    auto turn = co_await queue->acquire();
    const std::optional<QString> failure = co_await setGlobalGitConfig(key, value);
    if (!self)
        co_return;
    self->setBusy(false);
    if (failure) {
        self->m_errorMessage = *failure;
        // Still to be written: Done tries again.
        if (key == userNameKey)
            self->m_nameDirty = true;
        else
            self->m_emailDirty = true;
    }
    emit self->changed();
    if (closeAfter && self->m_errorMessage.isEmpty())
        emit self->closeRequested();
}

void GitSettingsSheetModel::setSelectedPattern(std::optional<QString> pattern)
{
    m_selectedPattern = std::move(pattern);
    emit changed();
}

void GitSettingsSheetModel::addIgnoredPattern(const QString &typed)
{
    const QString pattern = typed.trimmed();
    if (pattern.isEmpty() || m_ignoredPatterns.contains(pattern))
        return;
    runEdit(this, m_queue, Edit::add, pattern);
}

void GitSettingsSheetModel::removeSelectedPattern()
{
    if (!m_selectedPattern || !m_ignoredPatterns.contains(*m_selectedPattern))
        return;
    const QString pattern = *m_selectedPattern;
    m_selectedPattern.reset();
    emit changed();
    runEdit(this, m_queue, Edit::remove, pattern);
}

QString GitSettingsSheetModel::excludesFileDisplayPath() const
{
    return GlobalExcludesFile::displayPath(m_location.path);
}

void GitSettingsSheetModel::load()
{
    runLoad(this, m_queue);
}

QCoro::Task<> GitSettingsSheetModel::runLoad(QPointer<GitSettingsSheetModel> self,
                                             std::shared_ptr<GitOperationQueue> queue)
{
    self->setBusy(true);
    auto turn = co_await queue->acquire();
    const std::optional<QString> name = co_await readGlobalGitConfig(userNameKey);
    const std::optional<QString> email = co_await readGlobalGitConfig(userEmailKey);
    const std::optional<QString> excludes = co_await readGlobalGitConfig(excludesFileKey);
    if (!self)
        co_return;
    // What the user typed meanwhile stays.
    if (!self->m_nameDirty)
        self->m_authorName = name.value_or(QString());
    if (!self->m_emailDirty)
        self->m_authorEmail = email.value_or(QString());
    self->m_location = GlobalExcludesFile::locate(excludes);
    self->m_ignoredPatterns.clear();
    // An unregistered ~/.gitignore is not git's: it is not listed until a pattern is added.
    if (self->m_location.source != GlobalExcludesFile::Source::homeGitignore) {
        const GlobalExcludesFile::Read read = co_await readOffThread(self->m_location.path);
        if (!self)
            co_return;
        if (read.text)
            self->m_ignoredPatterns = GlobalExcludesFile::patternsOf(*read.text);
        else
            self->m_errorMessage = notUtf8Message(self->m_location.path);
    }
    self->m_loaded = true;
    self->setBusy(false);
    emit self->changed();
}

QCoro::Task<> GitSettingsSheetModel::runEdit(QPointer<GitSettingsSheetModel> self,
                                             std::shared_ptr<GitOperationQueue> queue, Edit edit,
                                             QString pattern)
{
    self->setBusy(true);
    auto turn = co_await queue->acquire();
    const std::optional<QString> excludes = co_await readGlobalGitConfig(excludesFileKey);
    if (!self)
        co_return;
    GlobalExcludesFile::Location location = GlobalExcludesFile::locate(excludes);
    const GlobalExcludesFile::Read read = co_await readOffThread(location.path);
    if (!self)
        co_return;
    QString failure;
    std::optional<QString> written;
    if (!read.text) {
        failure = notUtf8Message(location.path);
    } else {
        written = edit == Edit::add ? GlobalExcludesFile::withPatternAdded(*read.text, pattern)
                                    : GlobalExcludesFile::withPatternRemoved(*read.text, pattern);
        if (written && location.source == GlobalExcludesFile::Source::homeGitignore) {
            const std::optional<QString> keyFailure
                = co_await setGlobalGitConfig(excludesFileKey, GlobalExcludesFile::homeGitignoreKeyValue);
            if (!self)
                co_return;
            if (keyFailure) {
                failure = *keyFailure;
                written.reset();
            } else {
                location.source = GlobalExcludesFile::Source::configured;
            }
        }
        if (written) {
            const std::optional<QString> writeFailure = co_await writeOffThread(location.path, *written);
            if (!self)
                co_return;
            if (writeFailure) {
                clog("SourceControl") << *writeFailure;
                failure = *writeFailure;
                written.reset();
            }
        }
    }
    self->m_location = location;
    self->m_errorMessage = failure;
    // The list shows the file as it now is.
    if (written)
        self->m_ignoredPatterns = GlobalExcludesFile::patternsOf(*written);
    else if (read.text && failure.isEmpty())
        self->m_ignoredPatterns = GlobalExcludesFile::patternsOf(*read.text);
    self->setBusy(false);
    emit self->changed();
}

void GitSettingsSheetModel::showLoaded(const QString &name, const QString &email, const QStringList &patterns,
                                       const GlobalExcludesFile::Location &location)
{
    m_authorName = name;
    m_authorEmail = email;
    m_ignoredPatterns = patterns;
    m_location = location;
    m_loaded = true;
    emit changed();
}

} // namespace corvane
