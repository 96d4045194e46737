#pragma once

#include "TestSupport.h"
#include "platform/Coro.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <exception>
#include <functional>

namespace corvane::test {

// Real git in temporary repositories: a private HOME and global configuration, no system
// configuration, a fixed identity.
class GitRepoTest : public CorvaneTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs git synchronously (test set-up only) and fails the test when it fails.
    QString git(const QString &dir, const QStringList &arguments, const QMap<QString, QString> &env = {});
    // Runs git and returns its exit code without judging it.
    int gitStatus(const QString &dir, const QStringList &arguments);

    // A new repository with branch main and no commits.
    QString makeRepo(const QString &name);
    void writeFile(const QString &dir, const QString &relative, const QByteArray &content);
    void commitFile(const QString &dir, const QString &relative, const QByteArray &content,
                    const QString &message = QStringLiteral("change"));
    // A bare repository with the given branches, each holding one commit.
    QString makeOrigin(const QString &name, const QStringList &branches);
    // A clone of `origin`.
    QString cloneOf(const QString &origin, const QString &name);
    QString globalConfigPath() const { return tempPath(QStringLiteral("gitconfig")); }

    template<typename T> T await(QCoro::Task<T> task) { return runBlocking(std::move(task), 30000); }

    // Awaits a task that must fail with E and returns the error.
    template<typename E, typename T> E expectFailure(QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>)
                runBlocking(std::move(task), 30000);
            else
                runBlocking(std::move(task), 30000);
        } catch (const E &error) {
            return error;
        } catch (const std::exception &other) {
            ADD_FAILURE() << "unexpected exception: " << other.what();
            throw;
        }
        ADD_FAILURE() << "the task did not fail";
        throw std::runtime_error("no failure");
    }

private:
    QMap<QByteArray, std::optional<QByteArray>> m_savedEnv;
};

} // namespace corvane::test

#include "git/GitBranch.h"
#include "git/GitFileStatus.h"
#include "git/GitRemote.h"
#include "git/GitStash.h"
#include "git/GitWorktree.h"

// Readable values in failure messages.
namespace corvane {
inline void PrintTo(const GitFileStatus &f, std::ostream *os)
{
    *os << "{" << f.path.toStdString() << " " << GitFileStatus::rawValue(f.status).toStdString() << " "
        << f.hasUnstagedChanges << "}";
}
inline void PrintTo(const GitBranch &b, std::ostream *os)
{
    *os << "{" << b.name.toStdString() << " current=" << b.isCurrent
        << " up=" << b.upstream.value_or("-").toStdString() << " remote=" << b.isRemote << "}";
}
inline void PrintTo(const GitRemote &r, std::ostream *os)
{
    *os << "{" << r.name.toStdString() << " " << r.url.toStdString() << "}";
}
inline void PrintTo(const GitStash &s, std::ostream *os)
{
    *os << "{" << s.id << " " << s.message.toStdString() << "}";
}
inline void PrintTo(const GitWorktree &w, std::ostream *os)
{
    *os << "{" << w.path.toString().toStdString() << " " << w.branch.value_or("-").toStdString() << " "
        << w.isLocked << "}";
}
} // namespace corvane
