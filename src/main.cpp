#include "app/AppDelegate.h"
#include "platform/Log.h"
#include "platform/ProcessReaper.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // A closed pipe to a child must surface as a write error, not end the application.
    std::signal(SIGPIPE, SIG_IGN);
    corvane::installLogHandler();

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    int status = 0;
    {
        corvane::AppDelegate delegate;
        status = delegate.applicationDidFinishLaunching();
        if (status == 0)
            status = app.exec();
    }
    // Tools that were let go of end on their own first; the rest are killed with their groups.
    corvane::ProcessReaper::shared().finishAll(3000);
    return status;
}
