#include "app/AppDelegate.h"
#include "app/AppLinks.h"
#include "app/AppOnboardingPresenter.h"
#include "platform/FreedMemory.h"
#include "platform/HttpUsageReporter.h"
#include "platform/Log.h"
#include "platform/ProcessReaper.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // A closed pipe to a child must surface as a write error, not end the application.
    std::signal(SIGPIPE, SIG_IGN);
    corvane::FreedMemory::install();
    corvane::installLogHandler();
    // Every view draws without OpenGL; on X the first window would still load the GL driver (Mesa's
    // with its compiler), about half of the time to the first window. A choice made outside stays.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    // SIGTERM, SIGINT and SIGHUP quit through the same orderly path as the Quit command.
    corvane::TerminationSignals &termination = corvane::TerminationSignals::shared();
    termination.install();
    QObject::connect(&termination, &corvane::TerminationSignals::received, &app, &QCoreApplication::quit);

    // Without a report address this sends nothing.
    const corvane::AppLinks &links = corvane::AppLinks::current();
    corvane::HttpUsageReporter usage(links.usageReports, links.usageApplicationId);
    corvane::UsageReporter::setShared(&usage);

    // The first start opens the onboarding instead of a main window.
    corvane::AppOnboardingPresenter onboarding;
    corvane::AppDelegate::setOnboardingPresenter(&onboarding);

    int status = 0;
    {
        corvane::AppDelegate delegate;
        status = delegate.applicationDidFinishLaunching();
        if (status == 0)
            status = app.exec();
        delegate.applicationWillTerminate();
    }
    corvane::AppDelegate::setOnboardingPresenter(nullptr);
    corvane::UsageReporter::setShared(nullptr);
    // Anything let go of while the windows were torn down: no grace is left at this point.
    corvane::ProcessReaper::shared().finishAll(0);
    return status;
}
