#include "platform/LazyModule.h"
#include "platform/Log.h"

#include <QApplication>
#include <QStandardPaths>
#include <QThreadPool>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Repeats every failed assertion after the last test: a long log shown only by its head and tail
// still says where and why a test failed.
class FailureRecap : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        m_current = std::string(info.test_suite_name()) + "." + info.name();
    }
    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        if (!result.failed())
            return;
        m_failures.push_back(m_current + " at " + (result.file_name() ? result.file_name() : "?") + ":"
                             + std::to_string(result.line_number()) + "\n" + result.message());
    }
    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        if (m_failures.empty())
            return;
        std::cout << "\nFailed assertions:\n";
        for (const std::string &failure : m_failures)
            std::cout << "- " << failure << "\n";
        std::cout.flush();
    }

private:
    std::string m_current;
    std::vector<std::string> m_failures;
};

} // namespace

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
    // A machine with few cores has a small shared pool; CORVANE_TEST_POOL sets its size to match one.
    if (const int threads = qEnvironmentVariableIntValue("CORVANE_TEST_POOL"); threads > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureRecap);
    return RUN_ALL_TESTS();
}
