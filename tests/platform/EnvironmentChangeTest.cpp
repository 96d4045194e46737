// The test programs change the environment while the app's worker threads read it (a background
// git call copies the process environment): a reader must always find a whole table.

#include "TestSupport.h"

#include <QProcessEnvironment>

#include <atomic>
#include <thread>

namespace {

TEST(EnvironmentChangeTest, AReaderOnAnotherThreadAlwaysFindsAWholeEnvironment)
{
    qputenv("CORVANE_ENVIRONMENT_KEPT", "kept");
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> torn { 0 };
    std::thread reader([&] {
        while (!done.load()) {
            const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            if (environment.value(QStringLiteral("CORVANE_ENVIRONMENT_KEPT")) != QLatin1String("kept"))
                ++torn;
            ++reads;
        }
    });
    // Variables come and go as the tests' fake tools and homes do, each change moving the table.
    for (int i = 0; i < 20000 || reads.load() < 2000; ++i) {
        const QByteArray name = "CORVANE_ENVIRONMENT_" + QByteArray::number(i % 40);
        if (i % 3 == 2)
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), QByteArray(i % 200 + 1, 'x'));
    }
    done = true;
    reader.join();
    for (int i = 0; i < 40; ++i)
        qunsetenv(("CORVANE_ENVIRONMENT_" + QByteArray::number(i)).constData());
    qunsetenv("CORVANE_ENVIRONMENT_KEPT");
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(qgetenv("CORVANE_ENVIRONMENT_5"), QByteArray());
    EXPECT_FALSE(qEnvironmentVariableIsSet("CORVANE_ENVIRONMENT_KEPT"));
}

TEST(EnvironmentChangeTest, ChangesReadBackAsTheCLibraryWouldGiveThem)
{
    EXPECT_EQ(setenv("CORVANE_ENVIRONMENT_A", "one", 1), 0);
    EXPECT_EQ(setenv("CORVANE_ENVIRONMENT_A", "two", 0), 0);
    EXPECT_STREQ(getenv("CORVANE_ENVIRONMENT_A"), "one") << "no overwrite keeps the value";
    EXPECT_EQ(setenv("CORVANE_ENVIRONMENT_A", "three", 1), 0);
    EXPECT_STREQ(getenv("CORVANE_ENVIRONMENT_A"), "three");
    EXPECT_EQ(setenv("CORVANE_ENVIRONMENT_AB", "other", 1), 0);
    EXPECT_EQ(unsetenv("CORVANE_ENVIRONMENT_A"), 0);
    EXPECT_EQ(getenv("CORVANE_ENVIRONMENT_A"), nullptr);
    EXPECT_STREQ(getenv("CORVANE_ENVIRONMENT_AB"), "other") << "a longer name sharing the start stays";
    EXPECT_EQ(setenv("BAD=NAME", "x", 1), -1);
    EXPECT_EQ(setenv("", "x", 1), -1);
    EXPECT_EQ(unsetenv("CORVANE_ENVIRONMENT_AB"), 0);
    EXPECT_EQ(getenv("CORVANE_ENVIRONMENT_AB"), nullptr);
    EXPECT_FALSE(getenv("HOME") == nullptr) << "the rest of the environment is kept";
}

} // namespace
