/*
 * Runs update checks and shows their results. A user's request and the start-up check meet in
 * runCheck(), a coroutine that waits for the checker without blocking, decides whether to present
 * the result and then emits checkFinished. The checking flag lets one check run at a time, and at
 * most one result box is kept.
 */
#include "app/UpdaterController.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/WebLinks.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvane {

UpdaterController::UpdaterController(UpdateChecker *checker, UserDefaults *defaults, QObject *parent)
    : QObject(parent)
    , m_checker(checker)
    , m_defaults(defaults)
{
    // Parenting hands the checker's lifetime to this object, which deletes it on destruction.
    m_checker->setParent(this);
}

UserDefaults &UpdaterController::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

bool UpdaterController::automaticallyChecksForUpdates() const
{
    return defaults().boolValue(QString::fromLatin1(automaticallyChecksKey), false);
}

void UpdaterController::setAutomaticallyChecksForUpdates(bool enabled)
{
    defaults().set(QString::fromLatin1(automaticallyChecksKey), enabled);
}

void UpdaterController::checkForUpdates()
{
    // The returned task is not awaited: the coroutine starts at once and carries on by itself
    // after this call returns.
    runCheck(true);
}

void UpdaterController::checkAtStartup()
{
    if (canCheckForUpdates() && automaticallyChecksForUpdates())
        runCheck(false);
}

QCoro::Task<> UpdaterController::runCheck(bool userAsked)
{
    if (m_checking)
        co_return;
    m_checking = true;
    // The controller may be destroyed while the check is awaited. This guard lives in the
    // coroutine's frame, so it can be tested before any member is touched.
    QPointer<UpdaterController> self(this);
    const UpdateCheckResult result = co_await m_checker->check();
    if (!self)
        co_return;
    // Cleared before the result is shown and announced, so a slot on checkFinished can start
    // another check.
    m_checking = false;
    // A start-up check stays quiet when it fails or finds nothing new, but checkFinished is
    // emitted either way.
    if (userAsked || result.kind == UpdateCheckResult::Kind::available)
        present(result);
    Q_EMIT checkFinished(result);
}

QString UpdaterController::resultTitle(const UpdateCheckResult &result)
{
    switch (result.kind) {
    case UpdateCheckResult::Kind::upToDate:
        return tr("You're up to date");
    case UpdateCheckResult::Kind::available:
        return tr("A new version of Corvane is available");
    case UpdateCheckResult::Kind::notConfigured:
        return tr("Update checks are not set up in this build");
    case UpdateCheckResult::Kind::failed:
        break;
    }
    return tr("The update check failed");
}

QString UpdaterController::resultText(const UpdateCheckResult &result, const QString &currentVersion)
{
    switch (result.kind) {
    case UpdateCheckResult::Kind::upToDate:
        return tr("Corvane %1 is the newest version.").arg(currentVersion);
    case UpdateCheckResult::Kind::available:
        // The single arg() call fills both places in one pass, so a "%2" within the version text
        // would stay as it is.
        return tr("Version %1 is available; you have %2. Download it from its web page.")
            .arg(result.version, currentVersion);
    case UpdateCheckResult::Kind::notConfigured:
        return tr("This copy of Corvane was built without an update feed, so it cannot look for new versions.");
    case UpdateCheckResult::Kind::failed:
        break;
    }
    return result.failure;
}

void UpdaterController::present(const UpdateCheckResult &result)
{
    // A new result replaces a box still open. If the user closed the earlier one, it deleted
    // itself and the guarded pointer is null, which delete accepts.
    delete m_box.data();
    m_box = new QMessageBox(result.kind == UpdateCheckResult::Kind::failed ? QMessageBox::Warning
                                                                           : QMessageBox::Information,
                            resultTitle(result), resultText(result, m_checker->currentVersion()));
    m_box->setObjectName(QStringLiteral("updateResult"));
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    if (result.kind == UpdateCheckResult::Kind::available) {
        if (!result.notes.isEmpty())
            m_box->setDetailedText(result.notes);
        QPushButton *download = m_box->addButton(tr("Download…"), QMessageBox::AcceptRole);
        download->setObjectName(QStringLiteral("download"));
        m_box->addButton(tr("Later"), QMessageBox::RejectRole);
        // Copied for the click handler, which runs long after the caller's result is gone.
        const QUrl page = result.downloadPage;
        connect(download, &QPushButton::clicked, this, [page] { openWebAddress(page); });
    } else {
        m_box->addButton(QMessageBox::Ok);
    }
    // Not exec(): the check's answer must not hold up the rest of the application.
    m_box->open();
}

} // namespace corvane
