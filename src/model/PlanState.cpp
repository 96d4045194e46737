/*
 * Converts plan tasks to and from JSON and works out which text of a live plan to show. Reading is
 * all or nothing: fromJson() checks types, status and both lists before it fills a task. In
 * PlanState, whether a plan was handed in decides if the accumulated text serves as the plan or as
 * notes beside it.
 */
#include "model/PlanState.h"

#include <QJsonArray>

namespace corvane {

namespace {

// One element that isn't text rejects the whole list. An absent key arrives as an undefined value
// and fails the array test, whereas [] gives an empty list.
std::optional<QStringList> textList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isString())
            return std::nullopt;
        texts.append(element.toString());
    }
    return texts;
}

std::optional<QString> nonEmptyTrimmed(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

QJsonObject PlanTask::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("subject"), subject },
        { QStringLiteral("description"), description },
        { QStringLiteral("status"), rawValue(status) },
        { QStringLiteral("blocks"), QJsonArray::fromStringList(blocks) },
        { QStringLiteral("blockedBy"), QJsonArray::fromStringList(blockedBy) },
    };
    // Left out when unset, not written as null; fromJson() accepts both forms.
    if (activeForm)
        object.insert(QStringLiteral("activeForm"), *activeForm);
    return object;
}

std::optional<PlanTask> PlanTask::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue subject = object.value(QLatin1String("subject"));
    const QJsonValue description = object.value(QLatin1String("description"));
    const QJsonValue status = object.value(QLatin1String("status"));
    const QJsonValue activeForm = object.value(QLatin1String("activeForm"));
    if (!id.isString() || !subject.isString() || !description.isString() || !status.isString())
        return std::nullopt;
    const auto parsedStatus = enumFromRaw<Status>(status.toString());
    const auto blocks = textList(object.value(QLatin1String("blocks")));
    const auto blockedBy = textList(object.value(QLatin1String("blockedBy")));
    if (!parsedStatus || !blocks || !blockedBy)
        return std::nullopt;
    if (!activeForm.isUndefined() && !activeForm.isNull() && !activeForm.isString())
        return std::nullopt;

    PlanTask task;
    task.id = id.toString();
    task.subject = subject.toString();
    task.description = description.toString();
    if (activeForm.isString())
        task.activeForm = activeForm.toString();
    task.status = *parsedStatus;
    task.blocks = *blocks;
    task.blockedBy = *blockedBy;
    return task;
}

// Each data member has its line here, so a new one needs its own or it survives into the next
// plan. Nothing is posted from here; announcing the change is left to the chat session.
void PlanState::reset()
{
    isActive = false;
    tasks.clear();
    isAwaitingApproval = false;
    planContent.reset();
    planFilePath.reset();
    accumulatedText.clear();
}

std::optional<QString> PlanState::effectivePlanContent() const
{
    // A plan that was handed in is returned untrimmed; an empty one counts as none and gives way
    // to the trimmed text.
    if (planContent && !planContent->isEmpty())
        return planContent;
    return nonEmptyTrimmed(accumulatedText);
}

std::optional<QString> PlanState::revisionNotes() const
{
    // Without a handed-in plan the accumulated text is itself the plan, so it isn't offered a
    // second time as notes.
    if (!planContent)
        return std::nullopt;
    return nonEmptyTrimmed(accumulatedText);
}

} // namespace corvane
