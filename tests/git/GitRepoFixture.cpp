/*
 * Gives each test its own git environment and the helpers that build repositories in it. SetUp
 * saves the git variables and points git at a fresh configuration file, and TearDown puts the old
 * values back. The helpers build on one another: commitFile uses writeFile and git, makeOrigin
 * uses makeRepo and commitFile, and cloneOf takes the path that makeOrigin returns. They block
 * until git has ended and rely on SetUp having run, since commits take their identity from that
 * configuration.
 */
#include "GitRepoFixture.h"

namespace corvane::test {

namespace {
// SetUp clears these and TearDown restores them. A test that changes another variable has to
// restore it itself.
const char *const managedVariables[]
    = { "GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM", "GIT_ASKPASS",        "SSH_ASKPASS",
        "GIT_AUTHOR_NAME",   "GIT_AUTHOR_EMAIL",    "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL" };
}

void GitRepoTest::SetUp()
{
    CorvaneTest::SetUp();
    for (const char *name : managedVariables) {
        // An empty optional means the variable was not set, which differs from set but empty;
        // TearDown unsets the one and writes back the other.
        m_savedEnv.insert(
            name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qunsetenv(name);
    }
    QFile config(globalConfigPath());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[user]\n\tname = Test User\n\temail = test@example.com\n"
                 "[init]\n\tdefaultBranch = main\n"
                 "[advice]\n\tdetachedHead = false\n");
    config.close();
    qputenv("GIT_CONFIG_GLOBAL", globalConfigPath().toLocal8Bit());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
}

void GitRepoTest::TearDown()
{
    for (auto it = m_savedEnv.cbegin(); it != m_savedEnv.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
    CorvaneTest::TearDown();
}

QString GitRepoTest::git(const QString &dir, const QStringList &arguments, const QMap<QString, QString> &env)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // The copy starts from the current environment, so the configuration chosen in SetUp still
    // applies and the caller's entries only add to it or replace single values.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << "git " << arguments.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int GitRepoTest::gitStatus(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    process.waitForFinished(60000);
    return process.exitCode();
}

QString GitRepoTest::makeRepo(const QString &name)
{
    const QString dir = tempPath(name);
    QDir().mkpath(dir);
    git(dir, { "init", "-q", "-b", "main" });
    return dir;
}

void GitRepoTest::writeFile(const QString &dir, const QString &relative, const QByteArray &content)
{
    const QString path = QDir(dir).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void GitRepoTest::commitFile(const QString &dir, const QString &relative, const QByteArray &content,
                             const QString &message)
{
    writeFile(dir, relative, content);
    git(dir, { "add", "--", relative });
    git(dir, { "commit", "-q", "-m", message });
}

QString GitRepoTest::makeOrigin(const QString &name, const QStringList &branches)
{
    const QString seed = makeRepo(name + QStringLiteral("-seed"));
    commitFile(seed, "README", "seed\n", "seed");
    for (const QString &branch : branches) {
        // The seed already has main checked out, and git refuses to force-move a branch that is
        // checked out.
        if (branch != QLatin1String("main"))
            git(seed, { "branch", "-f", branch, "HEAD" });
    }
    const QString bare = tempPath(name + QStringLiteral(".git"));
    git(tempPath(), { "init", "-q", "--bare", bare });
    for (const QString &branch : branches)
        git(seed, { "push", "-q", bare, branch });
    // HEAD of the bare repository would name main by default. For an origin with only master, a
    // clone would then find no such branch and check nothing out.
    if (!branches.isEmpty())
        git(bare, { "symbolic-ref", "HEAD", "refs/heads/" + branches.first() });
    return bare;
}

QString GitRepoTest::cloneOf(const QString &origin, const QString &name)
{
    const QString dir = tempPath(name);
    git(tempPath(), { "clone", "-q", origin, dir });
    return dir;
}

} // namespace corvane::test
