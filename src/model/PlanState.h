#pragma once

#include "model/RawEnum.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// One entry of the task list an agent builds in plan mode.
struct PlanTask {
    enum class Status { pending, inProgress, completed };

    QString id;
    QString subject;
    QString description;
    std::optional<QString> activeForm;
    Status status = Status::pending;
    QStringList blocks;
    QStringList blockedBy;

    QJsonObject toJson() const;
    // Strict: every key but "activeForm" must be present with its JSON type; other keys are
    // ignored.
    static std::optional<PlanTask> fromJson(const QJsonValue &value);
};

template<> struct EnumTexts<PlanTask::Status> {
    static constexpr std::array<const char *, 3> raw { "pending", "in_progress", "completed" };
};

// The plan-mode state of one live chat; in memory only, used on the main thread.
class PlanState
{
public:
    // Posted by the chat session after each change, with the user-info key "chatId".
    static constexpr char didChangeNotification[] = "planStateDidChange";
    static constexpr char chatIdKey[] = "chatId";

    bool isActive = false;
    QList<PlanTask> tasks;
    bool isAwaitingApproval = false;
    std::optional<QString> planContent;
    std::optional<QString> planFilePath;
    QString accumulatedText;

    PlanState() = default;
    PlanState(const PlanState &) = delete;
    PlanState &operator=(const PlanState &) = delete;

    // Back to the state of a new object.
    void reset();

    // The plan to show for approval: the handed-in plan, else the collected reply text.
    std::optional<QString> effectivePlanContent() const;
    // The agent's accompanying text, shown beside a plan that was handed in.
    std::optional<QString> revisionNotes() const;
};

} // namespace corvane
