#include "platform/LazyModule.h"
#include "platform/Log.h"

#include <QApplication>
#include <QFontInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <iostream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The running test's name, kept where a crash handler can read it without allocating.
char g_currentTest[512] = "(before the first test)";

void writeAll(const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

// A crash names its test and where it happened before the program dies, since the test's own
// output ends wherever the crash cut it.
void reportCrash(int signalNumber)
{
    writeAll("\n*** Crashed in ");
    writeAll(g_currentTest);
    writeAll(" with signal ");
    writeAll(strsignal(signalNumber));
    writeAll("\n");
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Repeats every failed assertion after the last test: a long log shown only by its head and tail
// still says where and why a test failed.
class FailureRecap : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        m_current = std::string(info.test_suite_name()) + "." + info.name();
        std::snprintf(g_currentTest, sizeof g_currentTest, "%s", m_current.c_str());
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
    for (const int fatal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        std::signal(fatal, reportCrash);
    // Line by line, so that a crash loses none of what the tests printed before it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
    // A run under a fontconfig file of the suite's own names the monospace family it must find: a
    // machine without that font fails here, instead of passing under some other font.
    if (const QString expected = qEnvironmentVariable("CORVANE_TEST_MONOSPACE"); !expected.isEmpty()) {
        QFont monospace(QStringLiteral("monospace"));
        monospace.setStyleHint(QFont::TypeWriter);
        const QString found = QFontInfo(monospace).family();
        if (found != expected) {
            std::cerr << "This run needs the monospace font " << expected.toStdString() << " (FONTCONFIG_FILE "
                      << qEnvironmentVariable("FONTCONFIG_FILE").toStdString() << "); it found "
                      << found.toStdString() << ". scripts/bootstrap installs it.\n";
            return 1;
        }
    }
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureRecap);
    return RUN_ALL_TESTS();
}
