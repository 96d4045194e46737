#pragma once

#include <QWidget>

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

// Edits the open page of a skill folder (the page model's page text). Reads and writes no file.
class PageEditorView : public QWidget
{
    Q_OBJECT
public:
    explicit PageEditorView(SkillsPageModel *model, QWidget *parent = nullptr);

    transcript::LiveMarkdownEditor *editor() const { return m_editor; }
    design::ChangedOnDiskBar *changedOnDiskBar() const { return m_changedOnDisk; }

private:
    void render();

    SkillsPageModel *m_model;
    QLabel *m_error;
    design::ChangedOnDiskBar *m_changedOnDisk;
    transcript::LiveMarkdownEditor *m_editor;
    ui::RenderObserver *m_renderer;
};

} // namespace corvane
