#pragma once

#include "model/Issue.h"
#include "platform/Clock.h"
#include "platform/store/ModelContext.h"

#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Project;

// The state and rules of the new-issue form: the keyboard cycles, the flash of the control a
// shortcut changed, and creating the issue in the main context. Main thread only.
class NewIssueForm : public QObject
{
    Q_OBJECT
public:
    enum class FlashField { project, priority, type, dueDate };
    static constexpr qint64 flashMs = 300;

    NewIssueForm(store::ModelContext &context, IssueStatus defaultStatus,
                 const store::Ref<Project> &defaultProject, Clock &clock = Clock::system(),
                 QObject *parent = nullptr);

    QString title;
    QString descriptionText;
    IssueType type = IssueType::task;
    IssuePriority priority = IssuePriority::medium;
    std::optional<QUuid> selectedProjectId;
    bool hasDueDate = false;
    QDateTime dueDate;

    IssueStatus defaultStatus() const { return m_status; }
    std::optional<FlashField> flashField() const { return m_flash; }

    // Every project by name, numbers inside names by value; empty when the fetch fails.
    std::vector<store::Ref<Project>> projects() const;
    void cycleProject();
    void cyclePriority();
    void cycleType();
    void toggleDueDate();
    void flash(FlashField field);
    // createIssue() when the title is not empty.
    store::Ref<Issue> submit();
    // Inserts, saves (a failure is logged, the issue stays) and posts issueDidChange.
    store::Ref<Issue> createIssue();

    // One more than the highest sort order of `status` over every project; 0 for the first.
    static qint64 nextSortOrder(store::ModelContext &context, IssueStatus status);

Q_SIGNALS:
    // Some field changed through the form's own operations.
    void changed();

private:
    store::ModelContext &m_context;
    IssueStatus m_status;
    Clock &m_clock;
    std::optional<FlashField> m_flash;
    std::unique_ptr<TimerHandle> m_flashTimer;
};

} // namespace corvane
