#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/FileChangeWatcher.h"

#include <QFile>

using namespace corvane;
using namespace corvane::test;

namespace {

void put(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode));
    file.write(bytes);
}

} // namespace

TEST_F(CorvaneTest, AFileWrittenInStepsIsReportedOnceTheStepsSettle)
{
    const QString path = tempPath("CLAUDE.md");
    put(path, "old\n");
    ManualClock clock;
    FileChangeWatcher watcher;
    watcher.setClock(&clock);
    watcher.setFiles({ path });
    int settled = 0;
    QObject::connect(&watcher, &FileChangeWatcher::settled, [&] { ++settled; });

    // Emptied, then appended to a moment later: nothing until the last step has been quiet.
    put(path, "");
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1; }));
    clock.advance(FileChangeWatcher::settleMs - 10);
    put(path, "new\n", QIODevice::Append);
    processEvents(100);
    clock.advance(FileChangeWatcher::settleMs - 10);
    EXPECT_EQ(settled, 0);
    clock.advance(10);
    EXPECT_EQ(settled, 1);

    // Replaced by a rename (an atomic save), and then written again in place: both are seen.
    put(tempPath("CLAUDE.md.tmp"), "renamed\n");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(tempPath("CLAUDE.md.tmp"), path));
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(FileChangeWatcher::settleMs);
        return settled == 2;
    }));
    put(path, "in place\n");
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(FileChangeWatcher::settleMs);
        return settled == 3;
    }));

    // Not watched any more: nothing.
    watcher.setFiles({});
    put(path, "later\n");
    processEvents(100);
    clock.advance(FileChangeWatcher::settleMs);
    EXPECT_EQ(settled, 3);
}
