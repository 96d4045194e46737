#include "TestSupport.h"

#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <algorithm>

namespace corvane::test {

namespace {
// What a wait may take before it counts as a hang. A loaded machine (a parallel build, the whole
// suite at twice the cores) can take seconds for what takes milliseconds alone, so no wait gives
// up sooner than this, whatever bound its caller named. CORVANE_TEST_WAIT_MS sets it instead, to
// see a failing wait fail fast.
int waitBoundMs(int asked)
{
    static const int configured = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("CORVANE_TEST_WAIT_MS", &ok);
        return ok && value > 0 ? value : 0;
    }();
    constexpr int hang = 120000;
    return configured > 0 ? configured : std::max(asked, hang);
}
} // namespace

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    const int bound = waitBoundMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > bound)
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void processEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void paintPendingNow(QWidget *window)
{
    // Twice: the first paint may ask for more.
    for (int pass = 0; pass < 2; ++pass) {
        QCoreApplication::sendPostedEvents();
        window->repaint();
    }
}

QString fixturesDir()
{
    const QByteArray dir = qgetenv("CORVANE_FIXTURES_DIR");
    return dir.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(dir);
}

void CorvaneTest::SetUp()
{
    m_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid());
    QDir root(m_dir->path());
    for (const char *sub : {"home", "support", "xdg-data", "xdg-config", "xdg-cache", "xdg-runtime"})
        root.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root.filePath(QStringLiteral("xdg-runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_oldHome = qgetenv("HOME");
    qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("xdg-data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("xdg-config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("xdg-cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("xdg-runtime")).toLocal8Bit());
    AppPaths::setHomeOverride(root.filePath(QStringLiteral("home")));
    AppPaths::setApplicationSupportOverride(root.filePath(QStringLiteral("support")));

    auto defaults = std::make_shared<UserDefaults>(root.filePath(QStringLiteral("defaults.json")));
    UserDefaults::setStandard(defaults.get());
    m_defaults = defaults;
}

void CorvaneTest::TearDown()
{
    UserDefaults::setStandard(nullptr);
    m_defaults.reset();
    AppPaths::setHomeOverride({});
    AppPaths::setApplicationSupportOverride({});
    qputenv("HOME", m_oldHome);
    m_dir.reset();
}

QString CorvaneTest::tempPath(const QString &relative) const
{
    return relative.isEmpty() ? m_dir->path() : QDir(m_dir->path()).filePath(relative);
}

QString CorvaneTest::homePath() const
{
    return tempPath(QStringLiteral("home"));
}

QString CorvaneTest::supportPath() const
{
    return tempPath(QStringLiteral("support"));
}

} // namespace corvane::test
