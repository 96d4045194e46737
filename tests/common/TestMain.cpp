#include "platform/LazyModule.h"
#include "platform/Log.h"

#include <QApplication>
#include <QStandardPaths>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    corvane::installLogHandler();
    corvane::LazyModule::setExtraFolder(QStringLiteral(CORVANE_BUILD_DIR));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
