#include "agent/ToolProcess.h"

#include "agent/AgentRuntime.h"
#include "agent/ToolLocator.h"
#include "platform/Process.h"

namespace corvane::agent {

QProcessEnvironment toolEnvironment(const QString &toolPath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    ToolLocator::putToolFolderFirst(environment, toolPath);
    return environment;
}

ChildProcess *makeToolProcess(QObject *owner, const QString &toolPath, const QStringList &arguments,
                              const QString &workingDirectory, const QProcessEnvironment &environment)
{
    auto *process = new ChildProcess(owner);
    process->setProgram(toolPath);
    process->setArguments(arguments);
    process->setWorkingDirectory(workingDirectory);
    process->setProcessEnvironment(environment);
    return process;
}

qsizetype StderrTail::append(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return 0;
    m_pending.append(chunk);
    const qsizetype complete = completeUtf8Prefix(m_pending);
    const QByteArray bytes = m_pending.left(int(complete));
    m_pending.remove(0, int(complete));
    if (bytes.isEmpty() || !isValidUtf8(bytes))
        return 0;
    m_text += QString::fromUtf8(bytes);
    if (m_text.size() > m_limit)
        m_text = lastCharacters(m_text, m_limit);
    return bytes.size();
}

void StderrTail::clear()
{
    m_text.clear();
    m_pending.clear();
}

} // namespace corvane::agent
