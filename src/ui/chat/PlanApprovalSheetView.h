#pragma once

#include "model/PlanState.h"
#include "services/KeyCombo.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace corvane::design {
class KestoButton;
}

namespace corvane {

class MarkdownContentView;
class PromptLabel;
class PromptSymbol;

// One task of the plan: its status symbol, its subject and, while it runs, its active form.
class PlanTaskRow : public QWidget
{
    Q_OBJECT
public:
    explicit PlanTaskRow(const PlanTask &task, QWidget *parent = nullptr);
    PromptSymbol *symbol() const { return m_symbol; }
    PromptLabel *subjectLabel() const { return m_subject; }
    PromptLabel *activeFormLabel() const { return m_activeForm; }

private:
    PromptSymbol *m_symbol;
    PromptLabel *m_subject;
    PromptLabel *m_activeForm = nullptr;
};

// The plan an agent asks to carry out: its task list with progress, the revision notes and the
// plan text, and Reject (Escape) or Approve (Ctrl+Return). It reports the answer and never closes
// itself; it shows the plan as it was when made.
class PlanApprovalSheetView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    static constexpr int maxScrollHeight = 400;
    static constexpr qreal markdownBaseSize = 12;

    static KeyCombo rejectKeys() { return { QStringLiteral("\x1b"), 0 }; }
    static KeyCombo approveKeys() { return { QStringLiteral("\r"), KeyCombo::command }; }

    // Completed tasks, a slash and all tasks ("2/5"); empty without tasks.
    static QString progressText(const QList<PlanTask> &tasks);

    PlanApprovalSheetView(const QList<PlanTask> &tasks, const std::optional<QString> &planContent,
                          const std::optional<QString> &revisionNotes, QWidget *parent = nullptr);

    // What the scroll area holds, top to bottom: "notes", "divider", "plan", "tasks".
    const QStringList &sections() const { return m_sections; }
    PromptLabel *titleLabel() const { return m_title; }
    PromptLabel *progressLabel() const { return m_progress; }
    QScrollArea *scrollArea() const { return m_scroll; }
    MarkdownContentView *notesView() const { return m_notes; }
    MarkdownContentView *planView() const { return m_plan; }
    QList<PlanTaskRow *> taskRows() const { return m_taskRows; }
    design::KestoButton *rejectButton() const { return m_reject; }
    design::KestoButton *approveButton() const { return m_approve; }

Q_SIGNALS:
    void approved();
    void rejected();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitScrollArea();

    QStringList m_sections;
    PromptLabel *m_title = nullptr;
    PromptLabel *m_progress = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    MarkdownContentView *m_notes = nullptr;
    MarkdownContentView *m_plan = nullptr;
    QList<PlanTaskRow *> m_taskRows;
    design::KestoButton *m_reject = nullptr;
    design::KestoButton *m_approve = nullptr;
};

} // namespace corvane
