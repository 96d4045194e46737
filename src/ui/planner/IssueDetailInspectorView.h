/*
 * A page widget that edits one issue and a chip button for the labels it can carry. The page keeps
 * no edited values of its own: it holds a reference to an IssueDetailViewModel, and its private
 * render functions split redrawing into workspaces, labels and milestones. The public actions are
 * callable without a click, and the accessors hand out the page's own controls. Opening a
 * workspace is left to the host through a signal.
 */
#pragma once

#include "model/Issue.h"
#include "platform/store/Record.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvane {

class ChecklistItem;
class ChecklistRowsView;
class IssueDetailViewModel;
class IssueLabel;
class RunAgentPresenter;
class Workspace;
namespace store {
class ModelContainer;
}
namespace design {
class AutomationRunActions;
class FlowLayout;
class InsetlessTextEditor;
class KestoButton;
class KestoDatePicker;
class KestoPicker;
} // namespace design
namespace planner {
class SectionCard;
class TintedSymbolButton;
} // namespace planner
namespace ui {
class RenderObserver;
}

// A project label as a chip that assigns or removes it with one click.
class LabelToggleChip : public QAbstractButton
{
    Q_OBJECT
public:
    LabelToggleChip(const store::Ref<IssueLabel> &label, QWidget *parent = nullptr);
    void setAssigned(bool assigned);
    bool isAssigned() const { return m_assigned; }
    // Returns a reference to the chip's own member, so copy the Ref if it has to outlive the chip.
    const store::Ref<IssueLabel> &label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so the chip has to draw its whole face
    // itself.
    void paintEvent(QPaintEvent *event) override;

private:
    store::Ref<IssueLabel> m_label;
    // Separate from QAbstractButton's checked state: isAssigned() reads this flag, not
    // isChecked().
    bool m_assigned = false;
};

// The planner's inspector of one issue. It edits through the window's IssueDetailViewModel:
// status and completion save at once, the other properties with the next saveChanges().
class IssueDetailInspectorView : public QWidget
{
    Q_OBJECT
public:
    IssueDetailInspectorView(IssueDetailViewModel &viewModel, const store::Ref<Issue> &issue,
                             std::shared_ptr<store::ModelContainer> container, QWidget *parent = nullptr);
    // Declared here and defined where AutomationRunActions is a complete type. The unique_ptr
    // below cannot delete a type that is only forward declared, so an inline default would not
    // compile in files that include just this header.
    ~IssueDetailInspectorView() override;

    // The Run Agent panel's opener; the presenter that builds this page sets it.
    void setRunAgentPresenter(RunAgentPresenter *presenter) { m_runAgent = presenter; }

    // Actions, as the controls run them.
    void toggleCompletion();
    void chooseStatus(IssueStatus status);
    void openLinkedWorkspace();
    void createWorkspace();
    void createWorktree();
    void runAgent();
    void toggleLabel(const store::Ref<IssueLabel> &label);
    void addChecklistItem();

    // Parts, for tests and the gallery.
    QLineEdit *titleField() const { return m_title; }
    design::KestoPicker *statusPicker() const { return m_status; }
    design::KestoPicker *projectPicker() const { return m_project; }
    design::KestoPicker *typePicker() const { return m_type; }
    design::KestoPicker *priorityPicker() const { return m_priority; }
    design::KestoPicker *milestonePicker() const { return m_milestone; }
    design::KestoDatePicker *dueDatePicker() const { return m_due; }
    design::InsetlessTextEditor *descriptionField() const { return m_description; }
    ChecklistRowsView *checklist() const { return m_rows; }
    QList<LabelToggleChip *> labelChips() const;
    QWidget *labelCreator() const { return m_labelCreator; }
    QAbstractButton *labelSwatch() const { return m_swatch; }
    QLineEdit *labelNameField() const { return m_labelName; }
    design::KestoButton *addLabelButton() const { return m_addLabel; }
    // This and automationCard() cannot be inline like their neighbours: SectionCard is only
    // forward declared here, and turning its pointer into a QWidget pointer needs the full class.
    QWidget *workspaceCard() const;
    QWidget *automationCard() const;
    QWidget *runBanner() const { return m_banner; }
    QLabel *workspaceHint() const { return m_hint; }
    QAbstractButton *linkedWorkspaceButton() const { return m_linkedButton; }

Q_SIGNALS:
    // Asks the host to open a workspace.
    void onSelectWorkspace(const store::Ref<Workspace> &workspace);

private:
    void build();
    void render();
    void renderWorkspaces();
    void renderLabels();
    void renderMilestones();
    void onDeleteEmpty(const store::Ref<ChecklistItem> &item);
    void pickLabelColor();

    // Held by reference, so the view model must outlive every use the page makes of it.
    IssueDetailViewModel &m_vm;
    store::Ref<Issue> m_issue;
    std::shared_ptr<store::ModelContainer> m_container;
    RunAgentPresenter *m_runAgent;
    std::unique_ptr<design::AutomationRunActions> m_runActions;

    // The raw pointers from here on own nothing by themselves and start null, so an accessor
    // returns null until its control has been assigned.
    QVBoxLayout *m_column = nullptr;
    planner::TintedSymbolButton *m_toggle = nullptr;
    QLineEdit *m_title = nullptr;
    planner::SectionCard *m_workspaceCard = nullptr;
    QWidget *m_workspaceBody = nullptr;
    QLabel *m_hint = nullptr;
    QAbstractButton *m_linkedButton = nullptr;
    QWidget *m_banner = nullptr;
    store::Ref<Workspace> m_bannerWorkspace;
    planner::SectionCard *m_automationCard = nullptr;
    design::KestoPicker *m_status = nullptr;
    QLabel *m_statusIcon = nullptr;
    // Picking a project in the view model changes only selectedProjectId. Its project(), and with
    // it the label and milestone lists, stays on the old project until saveChanges() or a change
    // in the store moves it.
    design::KestoPicker *m_project = nullptr;
    design::KestoPicker *m_type = nullptr;
    design::KestoPicker *m_priority = nullptr;
    design::KestoDatePicker *m_due = nullptr;
    QWidget *m_labels = nullptr;
    design::FlowLayout *m_labelsFlow = nullptr;
    QList<QUuid> m_shownLabels;
    QWidget *m_labelCreator = nullptr;
    QAbstractButton *m_swatch = nullptr;
    // The view model's createLabel() returns early on an empty name and then leaves its creator
    // flag as it was; createMilestone() treats an empty title the same way.
    QLineEdit *m_labelName = nullptr;
    design::KestoButton *m_addLabel = nullptr;
    QLabel *m_count = nullptr;
    ChecklistRowsView *m_rows = nullptr;
    design::InsetlessTextEditor *m_description = nullptr;
    design::KestoPicker *m_milestone = nullptr;
    QWidget *m_milestoneCreator = nullptr;
    QLineEdit *m_milestoneName = nullptr;
    design::KestoButton *m_addMilestone = nullptr;
    ui::RenderObserver *m_render = nullptr;
    QString m_workspaceKey;
};

} // namespace corvane
