/*
 * Shows the open skill's text in a markdown editor below an error row and a changed-on-disk bar.
 * Edits and the bar's choices go to the model as calls, and render() copies the model's state back
 * into the widgets. The static helpers set up the editor and the error row for the page editor
 * too, so a change to them alters both views. The model is not owned and must outlive the view.
 */
#include "ui/skills/SkillDetailView.h"

#include "ui/design/ChangedOnDiskBar.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ToolPageTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/skills/SkillsPageModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

using namespace design;

void SkillDetailView::configureEditor(transcript::LiveMarkdownEditor *editor)
{
    editor->setBaseFontSize(ToolEditor::baseFont);
    editor->setMaxContentWidth(ToolPage::maxContentWidth);
    editor->setContentInsets(QSizeF(ToolEditor::insetH, ToolEditor::insetV));
}

void SkillDetailView::configureErrorLabel(QLabel *label, const QString &name)
{
    label->setObjectName(name);
    design::followDesignFont(label, ToolEditor::errorFont, QFont::Normal, false);
    label->setContentsMargins(ToolEditor::errorPaddingH, ToolEditor::errorPaddingV, ToolEditor::errorPaddingH,
                              ToolEditor::errorPaddingV);
    // Lets the user select the message and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void SkillDetailView::renderError(QLabel *label, const std::optional<QString> &error)
{
    // An empty message still shows its (empty) row.
    label->setVisible(error.has_value());
    label->setText(error.value_or(QString()));
    // The colour is looked up on each call, so a render after a theme change picks up the current
    // red. Starting from the label's own palette leaves its other colours alone.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DesignColors::of(label).red);
    label->setPalette(palette);
}

SkillDetailView::SkillDetailView(SkillsPageModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_error(new QLabel(this))
    , m_editor(new transcript::LiveMarkdownEditor(this))
{
    setObjectName(QStringLiteral("skillDetailView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    configureErrorLabel(m_error, QStringLiteral("skillSaveError"));
    layout->addWidget(m_error, 0, Qt::AlignHCenter);
    m_changedOnDisk = new design::ChangedOnDiskBar(this);
    layout->addWidget(m_changedOnDisk);
    connect(m_changedOnDisk, &design::ChangedOnDiskBar::keepMyText, this, [this] { m_model->keepMyText(); });
    connect(m_changedOnDisk, &design::ChangedOnDiskBar::useTheFile, this, [this] { m_model->useTheFile(); });
    // Both keeping the text and saving again end in keepMyText().
    connect(m_changedOnDisk, &design::ChangedOnDiskBar::saveAgain, this, [this] { m_model->keepMyText(); });
    connect(m_changedOnDisk, &design::ChangedOnDiskBar::closeFile, this, [this] { m_model->closeFile(); });
    configureEditor(m_editor);
    // The stretch gives the editor the spare height, while the rows above keep their own.
    layout->addWidget(m_editor, 1);
    connect(m_editor, &transcript::LiveMarkdownEditor::textChanged, this,
            [this](const QString &text) { m_model->setEditText(text); });
    m_renderer = new ui::RenderObserver(this, [this] { render(); });
    m_renderer->render();
}

void SkillDetailView::render()
{
    m_changedOnDisk->setDeleted(m_model->skillDeletedOnDisk());
    // The bar shows for a changed file as well as a deleted one; setDeleted() has already told it
    // which case applies.
    m_changedOnDisk->setVisible(m_model->skillChangedOnDisk() || m_model->skillDeletedOnDisk());
    renderError(m_error, m_model->saveError());
    // Text that already matches is left alone, so an edit that has reached the model does not
    // reset the editor while the user types.
    if (m_editor->text() != m_model->editText())
        m_editor->setText(m_model->editText());
}

} // namespace corvane
