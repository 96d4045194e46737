#pragma once

#include "platform/UpdateChecker.h"

#include <QObject>
#include <QPointer>

#include <optional>

#include <QMessageBox>

namespace corvane {

class UserDefaults;

// "Check for Updates…" and the automatic check the Updates preferences switch on. The check only
// reads the build's update feed; a newer version is offered as a page to open in the browser, and
// nothing is ever downloaded or installed, so automatic downloading stays off.
class UpdaterController : public QObject
{
    Q_OBJECT
public:
    static constexpr char automaticallyChecksKey[] = "automaticallyChecksForUpdates";

    // Takes `checker` over. Null defaults: the standard user defaults.
    explicit UpdaterController(UpdateChecker *checker, UserDefaults *defaults = nullptr, QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_checker->isConfigured(); }
    // Off by default.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool enabled);
    bool automaticallyDownloadsUpdates() const { return false; }
    void setAutomaticallyDownloadsUpdates(bool) { }

    // The user asked: the answer is always shown, whatever it is.
    void checkForUpdates();
    // At start-up, with a feed and the automatic check on: only a newer version is shown.
    void checkAtStartup();

    bool isChecking() const { return m_checking; }
    QMessageBox *resultBox() const { return m_box; }

    // The title and text shown for a result.
    static QString resultTitle(const UpdateCheckResult &result);
    static QString resultText(const UpdateCheckResult &result, const QString &currentVersion);

Q_SIGNALS:
    void checkFinished(const UpdateCheckResult &result);

private:
    QCoro::Task<> runCheck(bool userAsked);
    void present(const UpdateCheckResult &result);
    UserDefaults &defaults() const;

    UpdateChecker *m_checker;
    UserDefaults *m_defaults;
    bool m_checking = false;
    QPointer<QMessageBox> m_box;
};

} // namespace corvane
