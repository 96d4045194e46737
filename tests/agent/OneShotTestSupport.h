#pragma once

#include "FakeAgentTool.h"
#include "TestSupport.h"

#include "agent/InlineAgentRunner.h"
#include "agent/ToolLocator.h"
#include "model/Profile.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::test {

// The outcome of a task left running while the test drives the clock.
template<typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template<typename T> QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Fake one-shot tools written as shell scripts into the test's folder: each run records its
// arguments (NUL-separated), standard input and environment as run number N, then plays the
// script body the test gave. Answers per run can be put in files "answer.N".
class OneShotTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        m_bin = tempPath(QStringLiteral("bin"));
        m_work = tempPath(QStringLiteral("work"));
        m_record = tempPath(QStringLiteral("record"));
        QDir().mkpath(m_bin);
        QDir().mkpath(m_work);
        QDir().mkpath(m_record);
        m_locator = FakeAgentTool::locatorIn(homePath(), QStringList { m_bin });
        options.locator = m_locator.get();
        options.clock = &clock;
        options.killGraceMs = 2000;
    }

    // `body` runs after the recording, with $d the record folder and $n the run number. `setup`
    // (a `trap`, say) runs before the run's pid file shows, so that a test which acts as soon as
    // it sees the run meets the tool ready. Each record is written aside and renamed into place:
    // a reader never meets half of one.
    QString writeTool(const QString &name, const QString &body, const QString &setup = {})
    {
        const QString path = m_bin + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString script
            = QStringLiteral(
                  "#!/bin/sh\n"
                  "d='%1'\n"
                  "put() { cat > \"$d/.$1.$$\" && mv -f \"$d/.$1.$$\" \"$d/$1\"; }\n"
                  "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n | put count\n"
                  "for a in \"$@\"; do printf '%s\\0' \"$a\"; done | put args.$n\n"
                  "put stdin.$n\n"
                  "env | put env.$n\n")
                  .arg(m_record)
            + setup + QStringLiteral("\necho $$ | put pid.$n\n") + body + QLatin1Char('\n');
        file.write(script.toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }

    // A tool that prints the bytes of "answer.N" for run N and exits with "status.N" (default 0).
    QString writeScriptedTool(const QString &name)
    {
        return writeTool(name,
                         QStringLiteral("[ -f \"$d/answer.$n\" ] && cat \"$d/answer.$n\"\n"
                                        "[ -f \"$d/stderr.$n\" ] && cat \"$d/stderr.$n\" >&2\n"
                                        "exit $(cat \"$d/status.$n\" 2>/dev/null || echo 0)"));
    }

    void setAnswer(int run, const QByteArray &answer, int status = 0, const QByteArray &standardError = {})
    {
        writeFile(QStringLiteral("answer.%1").arg(run), answer);
        writeFile(QStringLiteral("status.%1").arg(run), QByteArray::number(status));
        if (!standardError.isEmpty())
            writeFile(QStringLiteral("stderr.%1").arg(run), standardError);
    }

    int runCount() const { return readFile(QStringLiteral("count")).trimmed().toInt(); }
    QStringList recordedArguments(int run) const
    {
        const QByteArray bytes = readFile(QStringLiteral("args.%1").arg(run));
        QStringList result = QString::fromUtf8(bytes.constData(), bytes.size()).split(QChar(0));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }
    QByteArray recordedStdin(int run) const { return readFile(QStringLiteral("stdin.%1").arg(run)); }
    QString recordedEnvironment(int run) const
    {
        return QString::fromUtf8(readFile(QStringLiteral("env.%1").arg(run)));
    }
    qint64 recordedPid(int run) const
    {
        return readFile(QStringLiteral("pid.%1").arg(run)).trimmed().toLongLong();
    }
    // Whether run N has written its whole pid file, the last thing a run writes before its body.
    bool hasRun(int run) const
    {
        const QByteArray pid = readFile(QStringLiteral("pid.%1").arg(run));
        return pid.endsWith('\n') && pid.trimmed().toLongLong() > 0;
    }

    static std::shared_ptr<Profile> makeProfile(bool claudeSignedIn, bool codexSignedIn,
                                                std::optional<QString> commitModel = std::nullopt,
                                                bool isDefault = true)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto profile = std::make_shared<Profile>(
            QUuid::createUuid(), QStringLiteral("Work"), QStringLiteral("/nonexistent/profile-config"),
            std::nullopt, std::nullopt, 0, now, claudeSignedIn ? std::optional<QDateTime>(now) : std::nullopt,
            std::nullopt, isDefault, std::nullopt);
        if (codexSignedIn)
            profile->setCodexLastLoginAt(now);
        profile->setCommitMessageModelId(commitModel);
        return profile;
    }

    template<typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<Outcome<T>>();
        m_tasks.push_back(collect<T>(std::move(task), outcome));
        return outcome;
    }

    QString workPath() const { return m_work; }
    QString binPath() const { return m_bin; }

    ManualClock clock;
    InlineAgentRunner::Options options;

private:
    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(m_record + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray readFile(const QString &name) const
    {
        QFile file(m_record + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_bin;
    QString m_work;
    QString m_record;
    std::unique_ptr<ToolLocator> m_locator;
    std::vector<QCoro::Task<>> m_tasks;
};

} // namespace corvane::test
