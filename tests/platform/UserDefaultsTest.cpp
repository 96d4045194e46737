/*
 * Covers the settings store: value types kept across a reopen, registered defaults, change
 * signals, damaged files, the shared instance and file permissions. The tests work on files in the
 * test's own temporary folder, and where persistence matters they destroy one UserDefaults and
 * open a second on the same path, so the answers must come from the file.
 */
#include "TestSupport.h"

#include "platform/UserDefaults.h"

#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace corvane;

class UserDefaultsTest : public test::CorvaneTest
{
};

TEST_F(UserDefaultsTest, ValueTypesSurviveAReopen)
{
    const QString file = tempPath("prefs.json");
    {
        UserDefaults d(file);
        d.set("flag", false);
        d.set("days", 30);
        d.set("ratio", 1.25);
        // Text that looks like a number must come back as text, while "days" must not turn into a
        // string.
        d.set("name", QStringLiteral("30"));
        d.set("list", QStringList{"b", "a"});
        d.set("combo", QVariantMap{{"key", "k"}, {"modifierRawValue", 1048576}});
        // The explicit length keeps the leading NUL, which would otherwise end the literal;
        // neither byte could be stored as plain text.
        d.set("blob", QByteArray("\x00\xff", 2));
    }
    UserDefaults d(file);
    EXPECT_EQ(d.value("flag").userType(), QMetaType::Bool);
    // The fallback is the opposite of the stored value, so a lost key would be noticed.
    EXPECT_FALSE(d.boolValue("flag", true));
    EXPECT_NE(d.value("days").userType(), QMetaType::QString);
    EXPECT_EQ(d.intValue("days"), 30);
    EXPECT_DOUBLE_EQ(d.doubleValue("ratio"), 1.25);
    EXPECT_EQ(d.value("name").userType(), QMetaType::QString);
    EXPECT_EQ(d.stringListValue("list"), (QStringList{"b", "a"}));
    EXPECT_EQ(d.mapValue("combo").value("modifierRawValue").toLongLong(), 1048576);
    EXPECT_EQ(d.dataValue("blob"), QByteArray("\x00\xff", 2));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyForAbsentKeys)
{
    UserDefaults d(tempPath("p.json"));
    d.registerDefaults({{"enabled", true}});
    // A registered default answers reads but does not count as a stored value, which is why
    // removing the key below brings it back.
    EXPECT_FALSE(d.contains("enabled"));
    EXPECT_TRUE(d.boolValue("enabled"));
    d.set("enabled", false);
    EXPECT_FALSE(d.boolValue("enabled"));
    d.remove("enabled");
    EXPECT_TRUE(d.boolValue("enabled"));
}

TEST_F(UserDefaultsTest, EveryWriteSignalsEvenWithTheSameValue)
{
    UserDefaults d(tempPath("p.json"));
    QSignalSpy spy(&d, &UserDefaults::valueChanged);
    d.set("k", 1);
    d.set("k", 1);
    d.remove("k");
    // Two equal writes and one removal make three signals; listeners cannot take a signal to mean
    // that the value differs.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), "k");
}

TEST_F(UserDefaultsTest, DamagedFileReadsAsEmpty)
{
    const QString file = tempPath("bad.json");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    UserDefaults d(file);
    EXPECT_FALSE(d.contains("x"));
    EXPECT_EQ(d.intValue("x", 7), 7);
}

TEST_F(UserDefaultsTest, StandardIsReplacedPerTest)
{
    UserDefaults::standard().set("probe", 1);
    // Keeps tests away from the settings of the user who runs them.
    EXPECT_TRUE(UserDefaults::standard().fileName().startsWith(tempPath()));
}

TEST_F(UserDefaultsTest, SettingsFileIsForItsOwnerOnly)
{
    // With this mask a newly created file would normally get 0644, so the 0600 below must come
    // from the store itself. The mask is process-wide and is put back at the end.
    const mode_t previous = ::umask(022);
    auto modeOf = [](const QString &path) {
        struct stat st {};
        // Only the permission bits are compared; -1 matches no mode, so a missing file fails the
        // check.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const QString file = tempPath("private.json");
    {
        UserDefaults d(file);
        EXPECT_EQ(modeOf(file), 0600);
        d.set("name", QStringLiteral("value"));
        d.sync();
    }
    EXPECT_EQ(modeOf(file), 0600); // rewritten, still private

    // A file written by an earlier version is tightened and keeps its values.
    ::chmod(QFile::encodeName(file).constData(), 0644);
    UserDefaults again(file);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(again.stringValue("name"), "value");
    ::umask(previous);
}
