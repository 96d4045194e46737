#pragma once

// For tests that link the agent library: the fake `claude` and `codex` built from
// tests/fixtures, found through a locator of their own, playing a scenario file and recording
// what they were sent.

#include "TestSupport.h"
#include "agent/ToolLocator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <memory>

namespace corvane::test {

class FakeAgentTool
{
public:
    // The scenario and the record live in `folder`; `home` is the locator's home folder.
    FakeAgentTool(const QString &home, const QString &folder)
        : m_folder(folder)
        , m_locator(locatorIn(home, QStringList { fixturesDir() + QStringLiteral("/bin") }))
    {
        qputenv("FAKE_AGENT_RECORD", path(QStringLiteral("record.jsonl")).toLocal8Bit());
        qputenv("FAKE_AGENT_SCENARIO", path(QStringLiteral("scenario.json")).toLocal8Bit());
    }
    ~FakeAgentTool()
    {
        qunsetenv("FAKE_AGENT_RECORD");
        qunsetenv("FAKE_AGENT_SCENARIO");
    }
    FakeAgentTool(const FakeAgentTool &) = delete;
    FakeAgentTool &operator=(const FakeAgentTool &) = delete;

    ToolLocator *locator() const { return m_locator.get(); }
    // A locator with the given home and app folders and an empty login-shell path.
    static std::unique_ptr<ToolLocator> locatorIn(const QString &home, const QStringList &appPath)
    {
        ToolLocator::Configuration configuration;
        configuration.home = home;
        configuration.appPath = appPath;
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        return std::make_unique<ToolLocator>(configuration);
    }
    QString path(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

    // Written aside and renamed: a tool starting meanwhile reads the old scenario or the new one.
    void writeScenario(const QJsonObject &scenario) const
    {
        QSaveFile file(path(QStringLiteral("scenario.json")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(scenario).toJson());
            file.commit();
        }
    }
    void setSteps(const QJsonArray &steps) const { writeScenario(QJsonObject { { "steps", steps } }); }
    // A "waitFile" step the fake waits at until `openGate` with the same name.
    QJsonObject gate(const QString &name) const { return QJsonObject { { "waitFile", path(name) } }; }
    void openGate(const QString &name) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
    }
    // Every entry the fake tools wrote to their record, in order. A line still being written (no
    // newline yet) is left for the next look.
    QList<QJsonObject> recorded() const
    {
        QList<QJsonObject> entries;
        QFile file(path(QStringLiteral("record.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        QByteArray bytes = file.readAll();
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
        for (const QByteArray &line : bytes.split('\n'))
            if (!line.trimmed().isEmpty())
                entries << QJsonDocument::fromJson(line).object();
        return entries;
    }

private:
    QString m_folder;
    std::unique_ptr<ToolLocator> m_locator;
};

} // namespace corvane::test
