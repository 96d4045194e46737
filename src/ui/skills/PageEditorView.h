#pragma once

#include <QWidget>

namespace corvane {

class SkillsPageModel;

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

private:
    void render();

    SkillsPageModel *m_model;
    transcript::LiveMarkdownEditor *m_editor;
    ui::RenderObserver *m_renderer;
};

} // namespace corvane
