/*
 * Keeps an editor and the page text in the model in step, with an error row and a changed-on-disk
 * bar stacked above the editor. Typing and the bar's buttons go out as calls on the model;
 * render() brings the model's state back into the widgets. The model is not owned and is used
 * without a null check, so it must outlive the view.
 */
#include "ui/skills/PageEditorView.h"

#include "ui/design/ChangedOnDiskBar.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/skills/SkillDetailView.h"
#include "ui/skills/SkillsPageModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

PageEditorView::PageEditorView(SkillsPageModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_error(new QLabel(this))
    , m_editor(new transcript::LiveMarkdownEditor(this))
{
    setObjectName(QStringLiteral("pageEditorView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Why the page was not saved shows over the page, as the skill's own does over its body.
    SkillDetailView::configureErrorLabel(m_error, QStringLiteral("pageSaveError"));
    layout->addWidget(m_error, 0, Qt::AlignHCenter);
    m_changedOnDisk = new design::ChangedOnDiskBar(this);
    layout->addWidget(m_changedOnDisk);
    connect(m_changedOnDisk, &design::ChangedOnDiskBar::keepMyText, this, [this] { m_model->keepMyText(); });
    connect(m_changedOnDisk, &design::ChangedOnDiskBar::useTheFile, this, [this] { m_model->useTheFile(); });
    // Saving again after a deletion takes the same model call as keeping the text after a change.
    connect(m_changedOnDisk, &design::ChangedOnDiskBar::saveAgain, this, [this] { m_model->keepMyText(); });
    connect(m_changedOnDisk, &design::ChangedOnDiskBar::closeFile, this, [this] { m_model->closeFile(); });
    SkillDetailView::configureEditor(m_editor);
    layout->addWidget(m_editor);
    connect(m_editor, &transcript::LiveMarkdownEditor::textChanged, this,
            [this](const QString &text) { m_model->setPageEditText(text); });
    m_renderer = new ui::RenderObserver(this, [this] { render(); });
    // The first render comes last because it touches the widgets created above.
    m_renderer->render();
}

void PageEditorView::render()
{
    m_changedOnDisk->setDeleted(m_model->pageDeletedOnDisk());
    m_changedOnDisk->setVisible(m_model->pageChangedOnDisk() || m_model->pageDeletedOnDisk());
    SkillDetailView::renderError(m_error, m_model->saveError());
    // Setting text only when it differs keeps typing that has already reached the model from
    // replacing the editor's content.
    if (m_editor->text() != m_model->pageEditText())
        m_editor->setText(m_model->pageEditText());
}

} // namespace corvane
