/*
 * Keeps a markdown editor and the model's selected memory file in step, in both directions.
 * render() copies the model's text, selection, save error and disk-change flag into the widgets,
 * while edited() hands typed text back to the model and asks it to save. m_shownFile links the
 * two: render() records whose text is on display, and edited() ignores changes until that matches
 * the model's selection.
 */
#include "ui/overview/OverviewMemoryEditor.h"

#include "ui/design/ChangedOnDiskBar.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/ProjectOverviewViewModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace design;

OverviewMemoryEditor::OverviewMemoryEditor(ProjectOverviewViewModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("overviewMemoryEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const DesignColors colors = DesignColors::of(this);

    m_errorRow = new QWidget(this);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(16, 8, 16, 0);
    m_errorText = overviewLabel(QString(), 12, QFont::Normal, colors.red, true, false, m_errorRow);
    m_errorText->setObjectName(QStringLiteral("memorySaveError"));
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(m_errorText, 1);
    layout->addWidget(m_errorRow);

    // Another program wrote the file since it was read: the user chooses which text stays.
    m_changedRow = new ChangedOnDiskBar(this);
    m_overwrite = m_changedRow->keepButton();
    m_overwrite->setObjectName(QStringLiteral("memoryOverwriteButton"));
    m_reload = m_changedRow->useFileButton();
    m_reload->setObjectName(QStringLiteral("memoryReloadButton"));
    connect(m_changedRow, &ChangedOnDiskBar::keepMyText, this, [this] { m_model->overwriteMemoryFile(); });
    connect(m_changedRow, &ChangedOnDiskBar::useTheFile, this, [this] { m_model->reloadMemoryFile(); });
    layout->addWidget(m_changedRow);

    m_editor = new transcript::LiveMarkdownEditor(this);
    m_editor->setBaseFontSize(baseFontSize);
    m_editor->setMaxContentWidth(maxContentWidth);
    m_editor->setContentInsets(QSizeF(16, 32));
    layout->addWidget(m_editor, 1);
    connect(m_editor, &transcript::LiveMarkdownEditor::textChanged, this, &OverviewMemoryEditor::edited);

    // The first run comes last because render() touches the editor, the error row and the changed
    // bar, which must all exist by then.
    m_renderer = new RenderObserver(this, [this] { render(); });
    m_renderer->render();
}

QString OverviewMemoryEditor::errorText() const
{
    // isHidden() reads the row's own flag, so the answer holds even while the page around it is
    // not on screen; isVisible() would be false then.
    return m_errorRow->isHidden() ? QString() : m_errorText->text();
}

bool OverviewMemoryEditor::showsChangedOnDisk() const
{
    return !m_changedRow->isHidden();
}

void OverviewMemoryEditor::render()
{
    const QString &text = m_model->memoryEditText();
    const auto &file = m_model->selectedMemoryFile();
    // No selection becomes an empty optional, so moving between two files with equal text, or to
    // no file, still counts as a change.
    const std::optional<QUrl> selected = file ? std::optional<QUrl>(file->path) : std::nullopt;
    // Only a text set from outside (opening, reloading) replaces the editor's own.
    if (m_editor->text() != text || m_shownFile != selected)
        m_editor->setText(text);
    // Recorded only after setText(): if that emits textChanged while file A gives way to B,
    // edited() still finds A here and returns, so loading B is not taken for an edit.
    m_shownFile = selected;
    // Nothing typed before the file's text is shown could be saved over it.
    m_editor->setReadOnly(!selected);
    const auto &error = m_model->memorySaveError();
    m_errorText->setText(error.value_or(QString()));
    m_errorRow->setVisible(error.has_value());
    m_changedRow->setVisible(m_model->memoryFileChangedOnDisk());
}

void OverviewMemoryEditor::edited(const QString &text)
{
    const auto &file = m_model->selectedMemoryFile();
    // Between a new selection and the next render() the editor still holds the former file's text,
    // which must not be stored under the new file.
    if (!file || m_shownFile != file->path)
        return;
    // The text goes to the model first because the save call takes none; a render() that reads the
    // same text back then leaves the editor alone.
    m_model->setMemoryEditText(text);
    // Written off the main thread: a long text's write would hold every key.
    m_model->saveMemoryFileInBackground();
}

} // namespace corvane::ui
