/*
 * Sits between the common agent interface and the `claude` driver, with no state beyond the driver
 * it owns. Commands go straight down to m_sdk; events come back through the delegate methods,
 * because the constructor registers the adapter with the driver. Each event goes to whatever
 * delegate() returns at that moment and is dropped when that is null. Two kinds of record, a
 * turn's result and the questions for the user, are rebuilt in the common types by convert() on
 * the way up.
 */
#include "agent/ClaudeAdapter.h"

#include <QJsonArray>

namespace corvane {

ClaudeAdapter::ClaudeAdapter(AgentRuntimeOptions options)
    : m_sdk(std::make_unique<ClaudeSDKService>(options))
{
    // Set before anything can be launched, so no event of the driver finds it without a receiver.
    m_sdk->setDelegate(this);
}

// Ends the driver too, whose destructor hands a tool that is still running to the ProcessReaper
// instead of waiting for it.
ClaudeAdapter::~ClaudeAdapter() = default;

void ClaudeAdapter::launch(const QString &workingDirectory, const std::optional<QString> &model,
                           const std::optional<QString> &sessionId,
                           const std::optional<AgentProfile> &profile)
{
    m_sdk->launch(workingDirectory, model, sessionId, profile);
}

void ClaudeAdapter::send(const QString &text, const QList<Attachment> &attachments)
{
    m_sdk->send(text, attachments);
}

void ClaudeAdapter::respondToPermission(const QString &requestId, const PermissionDecision &decision,
                                        const std::optional<QJsonObject> &updatedInput)
{
    m_sdk->respondToPermission(requestId, decision, updatedInput);
}

// The driver returns false when there is no running process or the signal could not be sent; this
// method returns nothing, so that answer ends here.
void ClaudeAdapter::interrupt()
{
    m_sdk->interrupt(); // logs itself
}

void ClaudeAdapter::stop()
{
    m_sdk->stop();
}

void ClaudeAdapter::detach()
{
    m_sdk->detach();
}

AgentResult ClaudeAdapter::convert(const SDKResult &result)
{
    AgentResult converted;
    converted.text = result.text;
    converted.cost = result.cost;
    converted.isError = result.isError;
    converted.subtype = result.subtype;
    converted.durationMs = result.durationMs;
    converted.numTurns = result.numTurns;
    converted.usage = result.usage;
    converted.interrupted = result.interrupted;
    QJsonArray denials;
    for (const QJsonObject &denial : result.permissionDenials)
        denials.append(denial);
    // What is not copied to a field of its own travels in extra. The three keys are present for
    // every result: with no model usage, one error "x" and no denials, this gives modelUsage null,
    // errors ["x"] and permissionDenials [].
    converted.extra
        = QJsonObject { { QStringLiteral("modelUsage"),
                          result.modelUsage ? QJsonValue(*result.modelUsage) : QJsonValue(QJsonValue::Null) },
                        { QStringLiteral("errors"), QJsonArray::fromStringList(result.errors) },
                        { QStringLiteral("permissionDenials"), denials } };
    return converted;
}

// Keeps the order of the questions and of their options; an empty list gives an empty list.
QList<AgentQuestion> ClaudeAdapter::convert(const QList<ClaudeQuestion> &questions)
{
    QList<AgentQuestion> converted;
    for (const ClaudeQuestion &question : questions) {
        AgentQuestion q;
        q.question = question.question;
        q.header = question.header;
        q.multiSelect = question.multiSelect;
        for (const ClaudeQuestion::Option &option : question.options)
            q.options.append(AgentQuestion::Option { option.label, option.description });
        converted.append(q);
    }
    return converted;
}

void ClaudeAdapter::didInitialize(const QString &sessionId, const QString &model, const QStringList &tools,
                                  const QString &version)
{
    if (AgentStreamDelegate *d = delegate())
        d->didInitialize({ sessionId, model, tools, version, AgentType::claudeCode });
}

// Comes after a successful start and also after the tool's exit, there following the failure if
// one is reported.
void ClaudeAdapter::agentDidBecomeReady()
{
    if (AgentStreamDelegate *d = delegate())
        d->agentDidBecomeReady();
}

void ClaudeAdapter::didFail(const AgentError &error)
{
    if (AgentStreamDelegate *d = delegate())
        d->didFail(error);
}

void ClaudeAdapter::didChangeStatus(const std::optional<QString> &status)
{
    if (AgentStreamDelegate *d = delegate())
        d->didChangeStatus(status);
}

// The parent tool id is dropped here, so the receiver gets the text without a mark of the tool
// call it belongs to.
void ClaudeAdapter::didReceiveText(const QString &text, const std::optional<QString> &)
{
    if (AgentStreamDelegate *d = delegate())
        d->didReceiveText(text);
}

void ClaudeAdapter::didStartTool(const QString &name, const QString &toolUseId, const QJsonObject &input,
                                 const std::optional<QString> &)
{
    if (AgentStreamDelegate *d = delegate())
        d->didStartTool(name, toolUseId, input);
}

void ClaudeAdapter::didReceiveToolResult(const QString &toolUseId, const QString &output,
                                         const std::optional<QString> &)
{
    if (AgentStreamDelegate *d = delegate())
        d->didReceiveToolResult(toolUseId, output);
}

void ClaudeAdapter::didComplete(const SDKResult &result)
{
    if (AgentStreamDelegate *d = delegate())
        d->didComplete(convert(result));
}

void ClaudeAdapter::didDetectStall(double seconds)
{
    if (AgentStreamDelegate *d = delegate())
        d->didDetectStall(seconds);
}

void ClaudeAdapter::didStartThinking(const std::optional<QString> &)
{
    if (AgentStreamDelegate *d = delegate())
        d->didStartThinking();
}

void ClaudeAdapter::didReceiveToolProgress(const QString &, const QString &toolName, double elapsedSeconds)
{
    if (AgentStreamDelegate *d = delegate())
        d->didReceiveToolProgress(toolName, elapsedSeconds);
}

void ClaudeAdapter::didRequestPermission(const AgentPermissionRequest &request)
{
    if (AgentStreamDelegate *d = delegate())
        d->didRequestPermission(request);
}

void ClaudeAdapter::didCancelPermissionRequest(const QString &requestId)
{
    if (AgentStreamDelegate *d = delegate())
        d->didCancelPermissionRequest(requestId);
}

// The raw input stays behind. The receiver needs requestId to answer: respondToPermission must get
// the same id for the driver to count the question as answered.
void ClaudeAdapter::didAskUserQuestion(const QList<ClaudeQuestion> &questions, const QString &requestId,
                                       const QJsonObject &)
{
    if (AgentStreamDelegate *d = delegate())
        d->didAskUserQuestion(convert(questions), requestId);
}

} // namespace corvane
