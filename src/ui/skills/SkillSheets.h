#pragma once

#include "ui/skills/SkillLocation.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class SkillsPageModel;

namespace ui {
class RenderObserver;
}

// The common frame of the skills page's sheets: a window-modal form over the page model's values,
// with a title, its fields, an error row, and "Cancel" (Escape) and a confirm button (Return while
// enabled). Confirming and cancelling go to the page model, which closes the sheet.
class SkillSheet : public QDialog
{
    Q_OBJECT
public:
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *titleLabel() const { return m_title; }

    // Return and the confirm button; ignored while the button is disabled.
    void accept() override;
    // Escape and "Cancel".
    void reject() override;

    // The location picker's items: "Global", a divider, then a project per path by folder name.
    static QString locationKey(const SkillLocation &location);

protected:
    SkillSheet(SkillsPageModel *model, const QString &title, const QString &confirmTitle, bool wide,
               QWidget *parent);
    void addField(QWidget *field);
    // The "Location"/"Destination" section bound to a location of the page model.
    QComboBox *addLocationSection(const QString &label, const QList<QUrl> &projectPaths,
                                  std::function<SkillLocation()> read,
                                  std::function<void(SkillLocation)> write);
    void finishLayout(bool hasErrorRow);
    // Renders at once, so the confirm button follows each keystroke before Return arrives.
    void refresh();

    virtual void confirm() = 0;
    virtual void cancel() = 0;
    virtual bool canConfirm() const { return true; }
    virtual std::optional<QString> errorMessage() const { return std::nullopt; }
    virtual void renderFields() { }

    SkillsPageModel *m_model;

private:
    void render();

    QVBoxLayout *m_layout;
    QLabel *m_title;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    QComboBox *m_locationPicker = nullptr;
    std::function<SkillLocation()> m_readLocation;
    ui::RenderObserver *m_renderer = nullptr;
};

// "New Skill": a name and a location; always a skill, never a command.
class CreateSkillSheet : public SkillSheet
{
    Q_OBJECT
public:
    CreateSkillSheet(SkillsPageModel *model, const QList<QUrl> &projectPaths, QWidget *parent);
    QLineEdit *nameField() const { return m_name; }
    QComboBox *locationPicker() const { return m_picker; }

protected:
    void confirm() override;
    void cancel() override;
    bool canConfirm() const override;
    std::optional<QString> errorMessage() const override;
    void renderFields() override;

private:
    QLineEdit *m_name;
    QComboBox *m_picker;
};

// Clone "name": only the destination; the service picks a free name.
class CloneSkillSheet : public SkillSheet
{
    Q_OBJECT
public:
    CloneSkillSheet(SkillsPageModel *model, const QString &skillName, const QList<QUrl> &projectPaths,
                    QWidget *parent);
    QComboBox *locationPicker() const { return m_picker; }

protected:
    void confirm() override;
    void cancel() override;
    std::optional<QString> errorMessage() const override;

private:
    QComboBox *m_picker;
};

// "Import Skill": a markdown file or a skill folder, and the destination.
class ImportSkillSheet : public SkillSheet
{
    Q_OBJECT
public:
    ImportSkillSheet(SkillsPageModel *model, const QList<QUrl> &projectPaths, QWidget *parent);
    QPushButton *chooser() const { return m_chooser; }
    QComboBox *locationPicker() const { return m_picker; }
    // The file dialog the chooser's menu opened last (none once it closed).
    QFileDialog *fileDialog() const;

    // What the chooser offers: a file dialog takes a file or a folder, not either in one choice.
    void chooseFile();
    void chooseFolder();

protected:
    void confirm() override;
    void cancel() override;
    bool canConfirm() const override;
    std::optional<QString> errorMessage() const override;
    void renderFields() override;

private:
    void runDialog(bool folders);

    QPushButton *m_chooser;
    QComboBox *m_picker;
    QPointer<QFileDialog> m_dialog;
};

// "New Page": a file name for the open skill's folder, used as typed (trimmed).
class CreatePageSheet : public SkillSheet
{
    Q_OBJECT
public:
    CreatePageSheet(SkillsPageModel *model, QWidget *parent);
    QLineEdit *nameField() const { return m_name; }

protected:
    void confirm() override;
    void cancel() override;
    bool canConfirm() const override;
    void renderFields() override;

private:
    QLineEdit *m_name;
};

} // namespace corvane
