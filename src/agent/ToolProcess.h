#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QObject;

namespace corvane {

class ChildProcess;

namespace agent {

// The environment a driver's tool runs in: plain output, and the tool's own folder first on PATH
// (an installer's helper binaries beside it win). The caller adds the profile's variables.
QProcessEnvironment toolEnvironment(const QString &toolPath);

// A tool process ready to start; nothing is connected yet.
ChildProcess *makeToolProcess(QObject *owner, const QString &toolPath, const QStringList &arguments,
                              const QString &workingDirectory, const QProcessEnvironment &environment);

// The last characters a tool wrote to its standard error: what its failure message is made of.
// Only whole, valid UTF-8 is kept; a chunk may end inside a character.
class StderrTail
{
public:
    explicit StderrTail(int limit)
        : m_limit(limit)
    {
    }

    // The number of bytes taken in (0 for nothing whole yet, or bytes that are not UTF-8).
    qsizetype append(const QByteArray &chunk);
    const QString &text() const { return m_text; }
    void clear();

private:
    int m_limit;
    QString m_text;
    QByteArray m_pending;
};

} // namespace agent
} // namespace corvane
