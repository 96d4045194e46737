/*
 * Declares the card for entering an issue and the panel that shows it. The card owns the form with
 * the entered values and keeps its controls in line with it. Results leave as signals: the card
 * reports a new issue or a dismissal, and the panel answers both by closing.
 */
#pragma once

#include "model/Issue.h"
#include "platform/Clock.h"
#include "platform/store/Record.h"
#include "services/KeyCombo.h"
#include "ui/design/FloatingPanel.h"
#include "ui/planner/NewIssueForm.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QCalendarWidget;
class QFrame;
class QLabel;
class QLineEdit;

namespace corvane {

class Project;
namespace store {
class ModelContainer;
}
namespace design {
class InsetlessTextEditor;
class KestoButton;
class KestoPicker;
} // namespace design
namespace ui {
class RenderObserver;
}

// The new-issue card: title, description, project, type, priority and due date, largely driven
// from the keyboard. Creating saves in the main context and announces the change.
class NewIssueSheetView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 480;

    NewIssueSheetView(std::shared_ptr<store::ModelContainer> container, IssueStatus defaultStatus,
                      const store::Ref<Project> &defaultProject, Clock &clock = Clock::system(),
                      QWidget *parent = nullptr);
    ~NewIssueSheetView() override;

    NewIssueForm &form() const { return *m_form; }
    // Does nothing while the title is empty; otherwise creates the issue through the form and
    // emits onCreate.
    void createIssue();

    static KeyCombo cancelKeys() { return { QStringLiteral("\x1b"), 0 }; }
    static KeyCombo createKeys() { return { QStringLiteral("\r"), KeyCombo::command }; }

    // Parts, for tests and the gallery.
    QLineEdit *titleField() const { return m_title; }
    design::InsetlessTextEditor *descriptionField() const { return m_description; }
    design::KestoPicker *projectPicker() const { return m_project; }
    design::KestoPicker *priorityPicker() const { return m_priority; }
    design::KestoPicker *typePicker() const { return m_type; }
    QAbstractButton *dueDateChip() const { return m_dueChip; }
    design::KestoButton *createButton() const { return m_create; }
    design::KestoButton *cancelButton() const { return m_cancel; }
    QWidget *calendar() const;
    // Which control's frame flashes now.
    std::optional<NewIssueForm::FlashField> flashing() const { return m_form->flashField(); }

Q_SIGNALS:
    // The card neither closes nor clears its fields afterwards; that is left to the receiver.
    void onCreate(const store::Ref<Issue> &issue);
    void onDismiss();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void setHasDueDate(bool on);
    void showCalendar();

    // Declared before m_form, which holds a reference to this container's main context. Members
    // are built in this order and destroyed in reverse, so the container is still held while the
    // form goes away.
    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<NewIssueForm> m_form;
    design::KestoPicker *m_project = nullptr;
    design::KestoPicker *m_priority = nullptr;
    design::KestoPicker *m_type = nullptr;
    QLineEdit *m_title = nullptr;
    design::InsetlessTextEditor *m_description = nullptr;
    QLabel *m_descriptionPlaceholder = nullptr;
    QAbstractButton *m_dueChip = nullptr;
    design::KestoButton *m_cancel = nullptr;
    design::KestoButton *m_create = nullptr;
    // Not owned through this list: the frames are child widgets, listed so that render() can
    // repaint them.
    QList<QWidget *> m_flashFrames;
    QPointer<QFrame> m_calendarPopup;
    // A child of the popup, set together with it in showCalendar(). Use it only while
    // m_calendarPopup is not null.
    QCalendarWidget *m_calendar = nullptr;
};

// The floating panel that holds the new-issue card, centred on its parent window. Create or
// Cancel/Escape closes it; it is deleted when closed.
class NewIssueWindowController : public FloatingPanel
{
    Q_OBJECT
public:
    NewIssueWindowController(std::shared_ptr<store::ModelContainer> container, QWidget *parentWindow,
                             IssueStatus status, const store::Ref<Project> &project,
                             Clock &clock = Clock::system());

    NewIssueSheetView *sheetView() const { return m_sheet; }

Q_SIGNALS:
    // Emitted after the panel has been told to close.
    void created(const store::Ref<Issue> &issue);

private:
    // Created with the panel as its parent, so nothing deletes it by hand.
    NewIssueSheetView *m_sheet;
};

} // namespace corvane
