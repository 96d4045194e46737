#pragma once

#include "platform/store/Record.h"

#include "ui/sheets/SheetDialog.h"
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace corvane {

class Project;
class ProjectSettingsModel;

namespace store {
class ModelContext;
}

namespace ui {
class RenderObserver;
}

namespace sheets {
class ChoiceGrid;
}

// The window-modal project settings sheet: symbol, colour, folder, base branch for new workspaces
// and the "origin" address. "Done" (Return, or the window's close button) saves and asks through
// onDismiss once the remote is changed; the presenter closes the sheet.
class ProjectSettingsSheetView : public sheets::SheetDialog
{
    Q_OBJECT
public:
    // Asks for a folder: the parent, the message and the folder to start in; none when cancelled.
    using FolderChooser = std::function<std::optional<QUrl>(QWidget *parent, const QString &message, const QUrl &start)>;

    ProjectSettingsSheetView(store::Ref<Project> project, store::ModelContext &context, QWidget *parent = nullptr);
    ~ProjectSettingsSheetView() override;

    // The standard folder dialog unless replaced (tests).
    void setFolderChooser(FolderChooser chooser);

    ProjectSettingsModel &model() const { return *m_model; }
    const std::shared_ptr<ProjectSettingsModel> &sharedModel() const { return m_model; }
    QLabel *nameLabel() const { return m_name; }
    sheets::ChoiceGrid *colorGrid() const { return m_colors; }
    sheets::ChoiceGrid *iconGrid() const { return m_icons; }
    QLabel *pathLabel() const { return m_path; }
    QPushButton *changeButton() const { return m_change; }
    QWidget *branchLoadingRow() const { return m_branchLoading; }
    QComboBox *branchPicker() const { return m_branchPicker; }
    QWidget *remoteLoadingRow() const { return m_remoteLoading; }
    QLineEdit *remoteField() const { return m_remoteField; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *doneButton() const { return m_done; }

    // "Change...": asks for a folder and points the project at it.
    void chooseProjectFolder();

Q_SIGNALS:
    void onDismiss();

protected:
    void closeRequested() override;
    void escapePressed() override { }
    void showEvent(QShowEvent *event) override;

private:
    void render();

    std::shared_ptr<ProjectSettingsModel> m_model;
    FolderChooser m_chooser;
    QLabel *m_header;
    QWidget *m_previewTile;
    QLabel *m_name;
    QLabel *m_previewCaption;
    QList<QLabel *> m_blockTitles;
    sheets::ChoiceGrid *m_colors;
    sheets::ChoiceGrid *m_icons;
    QLabel *m_path;
    QPushButton *m_change;
    QWidget *m_branchLoading;
    QLabel *m_branchLoadingText;
    QWidget *m_branchCard;
    QComboBox *m_branchPicker;
    QWidget *m_remoteLoading;
    QLabel *m_remoteLoadingText;
    QWidget *m_remoteCard;
    QLineEdit *m_remoteField;
    QLabel *m_error;
    QLabel *m_note;
    QPushButton *m_done;
    QScrollArea *m_scroll;
    QWidget *m_content;
    ui::RenderObserver *m_observer;
    bool m_shown = false;
};

} // namespace corvane
