#pragma once

#include "model/Skill.h"
#include "platform/store/Record.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class InspectorViewModel;

namespace ui {
class RenderObserver;
}

// "New Page": a file name for a new, empty page of a skill folder. What the skills service refuses
// is shown here, and the sheet stays open with the typed name.
class NewPageDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NewPageDialog(QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }
    void setError(const std::optional<QString> &error);

signals:
    void createRequested();
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateCreate();

    QLineEdit *m_name = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_cancel = nullptr;
};

// The skill inspector's Files page: the entry file and the skill folder's pages, choosing which one
// the skill editor shows, and "Add Page". A single-file command has no pages: an overlay says so.
class SkillFilesInspectorView : public QWidget
{
    Q_OBJECT
public:
    SkillFilesInspectorView(store::Ref<Skill> skill, InspectorViewModel *inspector,
                            QWidget *parent = nullptr);

    // The "Add Page" action: a fresh sheet with an empty name and no error.
    void showCreatePageSheet();
    // Creates the page of the sheet's trimmed name; a refusal stays in the sheet.
    void createPage();
    void cancelCreatePage();

    NewPageDialog *createPageSheet() const { return m_sheet; }
    std::optional<QString> createError() const { return m_createError; }
    QWidget *entryRow() const { return m_entryRow; }
    // The page rows, in list order.
    QList<QWidget *> pageRows() const;
    QWidget *addPageButton() const { return m_addPage; }
    QWidget *singleFileOverlay() const { return m_overlay; }
    QLabel *pagesHeading() const { return m_pagesHeading; }

    void render();

private:
    store::Ref<Skill> m_skill;
    InspectorViewModel *m_vm;
    QPointer<NewPageDialog> m_sheet;
    std::optional<QString> m_createError;
    QWidget *m_entryRow = nullptr;
    QLabel *m_pagesHeading = nullptr;
    QWidget *m_pageList = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QList<SkillPage> m_shownPages;
    QWidget *m_addPage = nullptr;
    QWidget *m_overlay = nullptr;
    ui::RenderObserver *m_render = nullptr;
};

} // namespace corvane
