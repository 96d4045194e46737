/*
 * Declares the inspector widget and the state it keeps between renders. The public actions change
 * the issue and save it, private slots handle the checklist rows, and the accessors hand out the
 * child widgets so that callers can drive them directly. Besides the issue and the widgets, the
 * view holds only what it needs to avoid repeated work: the label ids on show, a save counter and
 * a first-show flag.
 */
#pragma once

#include "model/Issue.h"
#include "platform/NotificationCenter.h"
#include "platform/store/Record.h"

#include <QFont>
#include <QWidget>

// Forward declarations are enough here because the class holds these types only by pointer; the
// .cpp includes the full ones.
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class ChecklistItem;
class ChecklistRowsView;

namespace design {
class FlowLayout;
class InsetlessTextEditor;
class KestoButton;
class KestoDatePicker;
class KestoPicker;
} // namespace design
namespace planner {
class TintedSymbolButton;
}
namespace ui {
class RenderObserver;
}

// The inspector page of the issue linked to a workspace. It edits the record itself; every write
// ends in save(): a log line, a save of the record's context and issueDidChange.
class IssuePlanInspectorView : public QWidget
{
    Q_OBJECT
public:
    explicit IssuePlanInspectorView(const store::Ref<Issue> &issue, QWidget *parent = nullptr);
    ~IssuePlanInspectorView() override;

    const store::Ref<Issue> &issue() const { return m_issue; }
    void save();
    void toggleCompletion();
    void disconnectIssue();
    void addItem();
    // Counts calls of save(), including those where the store failed or the issue had no context.
    int saveCount() const { return m_saves; }

    // Parts, for tests and the gallery.
    QLineEdit *titleField() const { return m_title; }
    design::InsetlessTextEditor *descriptionField() const { return m_description; }
    ChecklistRowsView *checklist() const { return m_rows; }
    design::KestoPicker *statusPicker() const { return m_status; }
    design::KestoPicker *typePicker() const { return m_type; }
    design::KestoPicker *priorityPicker() const { return m_priority; }
    design::KestoDatePicker *dueDatePicker() const { return m_due; }
    // Defined in the .cpp because turning a TintedSymbolButton pointer into a QWidget pointer
    // needs the complete type, which this header only declares.
    QWidget *disconnectButton() const;
    QWidget *labelsRow() const { return m_labelsRow; }
    QLabel *checklistCount() const { return m_count; }
    QLabel *milestoneText() const { return m_milestone; }

Q_SIGNALS:
    // The issue was disconnected from its workspace (after the save).
    void onDisconnect();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void build();
    void followMilestoneFont(QFont::Weight weight);
    QString statusTitle() const;
    void onSubmit(const store::Ref<ChecklistItem> &item);
    void onDeleteEmpty(const store::Ref<ChecklistItem> &item);

    // Must not be null: the methods use it without a check.
    store::Ref<Issue> m_issue;
    // The widgets from here on are created in build() and sit under this view in the widget tree,
    // so Qt deletes them with it.
    planner::TintedSymbolButton *m_toggle = nullptr;
    QLineEdit *m_title = nullptr;
    planner::TintedSymbolButton *m_disconnect = nullptr;
    design::KestoPicker *m_type = nullptr;
    design::KestoPicker *m_status = nullptr;
    design::KestoPicker *m_priority = nullptr;
    QLabel *m_typeIcon = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_priorityIcon = nullptr;
    design::KestoDatePicker *m_due = nullptr;
    QWidget *m_labelsRow = nullptr;
    QWidget *m_labels = nullptr;
    design::FlowLayout *m_labelsFlow = nullptr;
    QLabel *m_count = nullptr;
    ChecklistRowsView *m_rows = nullptr;
    design::InsetlessTextEditor *m_description = nullptr;
    QLabel *m_milestone = nullptr;
    QLabel *m_milestoneProgress = nullptr;
    QLabel *m_milestoneFlag = nullptr;
    ui::RenderObserver *m_render = nullptr;
    ObserverToken m_observer;
    // Ids of the chips now in m_labelsFlow, in display order. Update it whenever the chips are
    // rebuilt, or render() will compare against the wrong list.
    QList<QUuid> m_shownLabels;
    int m_saves = 0;
    bool m_appeared = false;
};

} // namespace corvane
