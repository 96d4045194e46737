#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace corvane {

class SkillsPageModel;

namespace design {
class ChangedOnDiskBar;
}
namespace transcript {
class LiveMarkdownEditor;
}
namespace ui {
class RenderObserver;
}

// Edits the open skill's markdown body (the page model's edit text), with the page's last failed
// file operation in red above it. Reads and writes no file.
class SkillDetailView : public QWidget
{
    Q_OBJECT
public:
    explicit SkillDetailView(SkillsPageModel *model, QWidget *parent = nullptr);

    transcript::LiveMarkdownEditor *editor() const { return m_editor; }
    QLabel *errorLabel() const { return m_error; }
    design::ChangedOnDiskBar *changedOnDiskBar() const { return m_changedOnDisk; }

    // The editor's settings, shared with the page editor.
    static void configureEditor(transcript::LiveMarkdownEditor *editor);
    // The row above an editor that says why its file was not saved, and that row showing `error`.
    static void configureErrorLabel(QLabel *label, const QString &name);
    static void renderError(QLabel *label, const std::optional<QString> &error);

private:
    void render();

    SkillsPageModel *m_model;
    QLabel *m_error;
    design::ChangedOnDiskBar *m_changedOnDisk;
    transcript::LiveMarkdownEditor *m_editor;
    ui::RenderObserver *m_renderer;
};

} // namespace corvane
