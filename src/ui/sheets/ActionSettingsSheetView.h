#pragma once

#include "platform/store/Record.h"

#include "ui/sheets/SheetDialog.h"
#include <QHash>
#include <QPointer>
#include <QUuid>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class ActionRow;
class ActionSettingsModel;
class AddActionSheetView;
class Project;
class ProjectAction;

namespace design {
class KestoButton;
}

namespace store {
class ModelContext;
}

namespace ui {
class RenderObserver;
}

// The window-modal sheet listing a project's actions: add through the action editor, edit,
// duplicate, delete and drag to reorder. "Done" (Return, or the window's close button) saves and
// asks through onDismiss; the presenter closes the sheet.
class ActionSettingsSheetView : public sheets::SheetDialog
{
    Q_OBJECT
public:
    ActionSettingsSheetView(store::Ref<Project> project, store::ModelContext &context, QWidget *parent = nullptr);
    ~ActionSettingsSheetView() override;

    ActionSettingsModel &model() const { return *m_model; }
    design::KestoButton *addButton() const { return m_addButton; }
    QPushButton *doneButton() const { return m_done; }
    QWidget *emptyState() const { return m_empty; }
    QScrollArea *list() const { return m_scroll; }
    // The rows in the order shown.
    QList<ActionRow *> rows() const;
    // The open action editor, if any.
    AddActionSheetView *editor() const { return m_editor; }

    // The editor for a new action, or for editing `action`.
    void showEditor(const store::Ref<ProjectAction> &action = nullptr);

Q_SIGNALS:
    void onDismiss();

protected:
    void closeRequested() override;
    void showEvent(QShowEvent *event) override;

private:
    void render();
    ActionRow *rowFor(const store::Ref<ProjectAction> &action);
    void closeEditor();

    ActionSettingsModel *m_model;
    QLabel *m_title;
    design::KestoButton *m_addButton;
    QWidget *m_empty;
    QLabel *m_emptyIcon;
    QLabel *m_emptyTitle;
    QLabel *m_emptyText;
    QScrollArea *m_scroll;
    QWidget *m_card;
    QVBoxLayout *m_rowsLayout;
    QHash<QUuid, ActionRow *> m_rows;
    QPushButton *m_done;
    QPointer<AddActionSheetView> m_editor;
    ui::RenderObserver *m_observer;
};

} // namespace corvane
