#pragma once

#include <QString>

#include <memory>

namespace corvane {

class InlineRunCancellation;

// A running commit-title generation; cancelling ends its tool and drops its answer.
class TitleGenerationTask
{
public:
    TitleGenerationTask();
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    const std::shared_ptr<InlineRunCancellation> &cancellation() const { return m_cancellation; }

private:
    bool m_cancelled = false;
    std::shared_ptr<InlineRunCancellation> m_cancellation;
};

// The commit state of one workspace while another one is shown.
struct WorkspaceCommitState {
    QString commitMessage;
    bool isPushing = false;
    bool isPulling = false;
    bool pushSucceeded = false;
    bool pullSucceeded = false;
    bool isGeneratingTitle = false;
    std::shared_ptr<TitleGenerationTask> generateTitleTask;

    bool operator==(const WorkspaceCommitState &) const = default;
};

} // namespace corvane
