/*
 * Declares a widget form that gets its model as a constructor argument and hands out its main
 * child widgets as raw pointers through inline accessors. Drawing and flow-row building are split
 * into private steps behind the key and show overrides. Project types and the Qt child widgets are
 * only forward declared, so a source file that calls into them has to include their headers.
 */
#pragma once

#include "platform/store/Record.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class AutomationFlow;
class RunAgentPanelModel;

namespace sheets {
class SegmentedPicker;
}
namespace ui {
class RenderObserver;
}

// The run-agent form: the flows of the issue's project, where to run, the names, the
// open-workspace choice and Start. Its state and the start live in the model.
class RunAgentPanelView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 460;
    static constexpr int panelHeight = 520;
    // Flow rows shown before the list scrolls.
    static constexpr int maxVisibleFlowRows = 4;

    explicit RunAgentPanelView(RunAgentPanelModel *model, QWidget *parent = nullptr);

    RunAgentPanelModel *model() const { return m_model; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLineEdit *workspaceField() const { return m_workspaceField; }
    QLineEdit *branchField() const { return m_branchField; }
    QCheckBox *openWorkspaceBox() const { return m_openWorkspace; }
    sheets::SegmentedPicker *modePicker() const { return m_modePicker; }
    QLabel *errorLabel() const { return m_error; }
    // One button per listed flow, in order.
    QList<QWidget *> flowRows() const;
    QScrollArea *flowScroll() const { return m_flowScroll; }

protected:
    // A key press counts as accepted once this override gets it, so a key the form has no use for
    // must go on to QWidget or be ignored for a parent to see it.
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void rebuildFlowRows();
    void fitFlowScroll();
    QWidget *sectionLabel(const QString &icon, const QString &title);

    RunAgentPanelModel *m_model;
    // This pointer alone has a default. The others are indeterminate until the constructor sets
    // them, so none may be read before that.
    ui::RenderObserver *m_observer = nullptr;
    QLabel *m_heading;
    QLabel *m_issueTitle;
    QWidget *m_divider;
    QLabel *m_noFlows;
    QScrollArea *m_flowScroll;
    QWidget *m_flowList;
    QVBoxLayout *m_flowLayout;
    std::vector<store::Ref<AutomationFlow>> m_shownFlows;
    sheets::SegmentedPicker *m_modePicker;
    QLabel *m_modeExplanation;
    QLabel *m_workspaceCaption;
    QLineEdit *m_workspaceField;
    QWidget *m_branchRow;
    QLabel *m_branchCaption;
    QLineEdit *m_branchField;
    QCheckBox *m_openWorkspace;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_start;
    QList<QLabel *> m_captionTexts;
    QList<QLabel *> m_captionIcons;
    QList<QString> m_captionSymbols;
};

} // namespace corvane
