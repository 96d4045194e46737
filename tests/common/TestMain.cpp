#include "platform/FreedMemory.h"
#include "platform/LazyModule.h"
#include "platform/Log.h"

#include <QApplication>
#include <QFontInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <iostream>
#include <mutex>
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

// The tests change the environment (a test's home, a fake tool's scenario) while the app's worker
// threads may be reading it: a background git call copies the process environment, reading the
// table entry by entry. The C library changes that table in place, or moves it and frees the old
// one. In the test programs a change publishes a new table instead, never shorter than the last,
// in which every variable keeps its place (an unset one leaves its bare name, which no lookup
// matches), and the old tables and strings are kept: a reader finds each variable where it was.
namespace {

std::mutex g_environmentMutex;

bool isVariableName(const char *name)
{
    return name && *name && !std::strchr(name, '=');
}

// Whether the entry is the variable `name`, set ("NAME=value") or unset (a bare "NAME").
bool entryOf(const char *entry, const char *name, size_t nameLength)
{
    return std::strncmp(entry, name, nameLength) == 0 && (entry[nameLength] == '=' || entry[nameLength] == 0);
}

std::vector<char *> currentEntries()
{
    std::vector<char *> entries;
    for (char **entry = environ; entry && *entry; ++entry)
        entries.push_back(*entry);
    return entries;
}

int publish(const std::vector<char *> &entries)
{
    auto **table = static_cast<char **>(std::malloc((entries.size() + 1) * sizeof(char *)));
    if (!table) {
        errno = ENOMEM;
        return -1;
    }
    std::copy(entries.begin(), entries.end(), table);
    table[entries.size()] = nullptr;
    __atomic_store_n(&environ, table, __ATOMIC_RELEASE);
    return 0;
}

// Puts `entry` in the places of `name`, or after the others when it has none. With `keepSet`, a
// variable already set is left alone.
int place(const char *name, char *entry, bool keepSet)
{
    const size_t nameLength = std::strlen(name);
    std::vector<char *> entries = currentEntries();
    bool found = false;
    for (char *&existing : entries) {
        if (!entryOf(existing, name, nameLength))
            continue;
        if (keepSet && existing[nameLength] == '=')
            return 0;
        existing = entry;
        found = true;
    }
    if (!found)
        entries.push_back(entry);
    return publish(entries);
}

char *copied(const char *name, const char *value)
{
    const size_t nameLength = std::strlen(name);
    const size_t valueLength = value ? std::strlen(value) : 0;
    auto *entry = static_cast<char *>(std::malloc(nameLength + (value ? valueLength + 2 : 1)));
    if (!entry)
        return nullptr;
    std::memcpy(entry, name, nameLength);
    entry[nameLength] = 0;
    if (value) {
        entry[nameLength] = '=';
        std::memcpy(entry + nameLength + 1, value, valueLength + 1);
    }
    return entry;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int setenv(const char *name, const char *value, int overwrite)
{
    if (!isVariableName(name)) {
        errno = EINVAL;
        return -1;
    }
    const std::lock_guard<std::mutex> lock(g_environmentMutex);
    char *entry = copied(name, value);
    if (!entry) {
        errno = ENOMEM;
        return -1;
    }
    return place(name, entry, !overwrite);
}

__attribute__((visibility("default"))) int unsetenv(const char *name)
{
    if (!isVariableName(name)) {
        errno = EINVAL;
        return -1;
    }
    const std::lock_guard<std::mutex> lock(g_environmentMutex);
    if (!std::getenv(name))
        return 0;
    char *bare = copied(name, nullptr);
    if (!bare) {
        errno = ENOMEM;
        return -1;
    }
    return place(name, bare, false);
}

__attribute__((visibility("default"))) int putenv(char *string)
{
    const char *equals = std::strchr(string, '=');
    if (!equals)
        return unsetenv(string);
    const std::string name(string, size_t(equals - string));
    if (name.empty()) {
        errno = EINVAL;
        return -1;
    }
    const std::lock_guard<std::mutex> lock(g_environmentMutex);
    return place(name.c_str(), string, false);
}

__attribute__((visibility("default"))) int clearenv()
{
    const std::lock_guard<std::mutex> lock(g_environmentMutex);
    std::vector<char *> entries = currentEntries();
    for (char *&entry : entries) {
        if (const char *equals = std::strchr(entry, '='))
            entry = copied(std::string(entry, size_t(equals - entry)).c_str(), nullptr);
    }
    return publish(entries);
}

} // extern "C"

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    for (const int fatal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        std::signal(fatal, reportCrash);
    // Line by line, so that a crash loses none of what the tests printed before it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    corvane::FreedMemory::install();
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
