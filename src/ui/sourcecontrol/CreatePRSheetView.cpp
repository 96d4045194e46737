/*
 * Builds the pull request form once and then keeps it level with its model. The constructor lays
 * out the widgets and wires them: typing goes straight into the model, clicks and keys call the
 * model or emit cancelRequested. Text, colours, visibility and button states flow the other way,
 * through render(), which is handed to a RenderObserver and first run at the end of the
 * constructor. Creation is reached by button and by shortcut, and both pass through
 * startCreation() and its canCreate() test.
 */
#include "ui/sourcecontrol/CreatePRSheetView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/FloatingPanel.h"
#include "ui/design/KestoButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/sourcecontrol/CreatePRViewModel.h"
#include "ui/sourcecontrol/PanelDivider.h"
#include "ui/sourcecontrol/PullRequestStyle.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using transcript::LiveMarkdownEditor;
namespace S = sourcecontrol::style::Create;

namespace {

void setTextColor(QLabel *label, const QColor &color)
{
    design::useTextTone(label, color);
}

} // namespace

CreatePRSheetView::CreatePRSheetView(std::shared_ptr<CreatePRViewModel> model, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    setObjectName(QStringLiteral("createPRSheet"));
    // Only the width is fixed; the height comes from the layout, so the error line can appear and
    // the editor can grow between its two limits.
    setFixedWidth(S::width);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(S::edge, S::headerTop, S::edge, S::headerBottom);
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("createPRTitle"));
    header->addWidget(m_header);
    header->addStretch(1);
    // The invalid colour only fills the slot: render() sets the style again with the purple of the
    // current palette.
    m_autoFill = new KestoButton(
        QStringLiteral("sparkles"), QStringLiteral("Auto-fill"),
        KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::custom(QColor()), false), this);
    m_autoFill->setObjectName(QStringLiteral("autoFill"));
    m_autoFill->setIconSymbolEffect(KestoIconSymbolEffect::variableColorIterative);
    // One button both starts and stops the fill-in; the model decides which from whether a run is
    // in progress.
    connect(m_autoFill, &KestoButton::clicked, this, [this] { m_model->toggleGeneration(); });
    header->addWidget(m_autoFill);
    layout->addLayout(header);
    layout->addWidget(new PanelDivider(this));

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setContentsMargins(S::edge, S::blockV, S::edge, S::blockV);
    titleBlock->setSpacing(S::labelBottom);
    m_titleLabel = new QLabel(QStringLiteral("Title"), this);
    titleBlock->addWidget(m_titleLabel);
    m_titleField = new QLineEdit(this);
    m_titleField->setObjectName(QStringLiteral("prTitleField"));
    m_titleField->setPlaceholderText(QStringLiteral("PR title"));
    m_titleField->setFrame(false);
    // textEdited reports only what the user types, unlike textChanged, so the setText in render()
    // does not come back here as an edit.
    connect(m_titleField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model->setPrTitle(text); });
    titleBlock->addWidget(m_titleField);
    layout->addLayout(titleBlock);
    layout->addWidget(new PanelDivider(this));

    m_descriptionLabel = new QLabel(QStringLiteral("Description"), this);
    m_descriptionLabel->setContentsMargins(S::edge, S::blockV, S::edge, S::labelBottom);
    layout->addWidget(m_descriptionLabel);
    m_editor = new LiveMarkdownEditor(this);
    m_editor->setObjectName(QStringLiteral("prBodyEditor"));
    m_editor->setBaseFontSize(S::editorFont);
    m_editor->setMaxContentWidth(std::nullopt);
    m_editor->setContentInsets(QSizeF(S::editorInsetH, S::editorInsetV));
    m_editor->setMinimumHeight(S::editorMinHeight);
    m_editor->setMaximumHeight(S::editorMaxHeight);
    connect(m_editor, &LiveMarkdownEditor::textChanged, this,
            [this](const QString &text) { m_model->setPrBody(text); });
    // The stretch of 1 gives the editor the spare height, up to its maximum.
    layout->addWidget(m_editor, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("prError"));
    // The message may carry text from git or GitHub; as plain text, any markup in it is shown
    // literally instead of being interpreted.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setContentsMargins(S::edge, S::errorTop, S::edge, 0);
    layout->addWidget(m_error);
    layout->addWidget(new PanelDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(S::edge, S::footerV, S::edge, S::footerV);
    m_cancel = new KestoButton(
        QString(), QStringLiteral("Cancel"),
        KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::secondary(), false), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setStaticShortcut(QStringLiteral("Esc"));
    connect(m_cancel, &KestoButton::clicked, this, &CreatePRSheetView::cancelRequested);
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    // The title stays empty here because it depends on the draft flag, which render() reads.
    m_create = new KestoButton(QStringLiteral("arrow.triangle.pull"), QString(),
                               KestoButtonStyle::filled(FilledTone::blue(), false), this);
    m_create->setObjectName(QStringLiteral("create"));
    m_create->setStaticShortcut(QStringLiteral("Ctrl+Return"));
    connect(m_create, &KestoButton::clicked, this, &CreatePRSheetView::startCreation);
    footer->addWidget(m_create);
    layout->addLayout(footer);

    // The keys work anywhere in the form, also while the title field or the editor has the focus.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &CreatePRSheetView::cancelRequested);
    // Qt tells the main Return key from the Enter key of the number pad, so each needs its own
    // shortcut.
    for (const QKeySequence &keys : { QKeySequence(Qt::ControlModifier | Qt::Key_Return),
                                      QKeySequence(Qt::ControlModifier | Qt::Key_Enter) }) {
        auto *create = new QShortcut(keys, this);
        create->setContext(Qt::WidgetWithChildrenShortcut);
        connect(create, &QShortcut::activated, this, &CreatePRSheetView::startCreation);
    }

    // Has to come last: render() uses the labels, fields and buttons made above without testing
    // them for null. The first run also fills in the header, the Create title and the colours,
    // which are not set until then.
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

CreatePRSheetView::~CreatePRSheetView() = default;

bool CreatePRSheetView::canCreate(const CreatePRViewModel &model)
{
    // A title of three spaces trims to nothing and counts as missing. A running fill-in blocks
    // creation too, since it would replace title and body when it ends.
    return !model.prTitle().trimmed().isEmpty() && !model.isCreatingPR() && !model.isGeneratingPRContent();
}

void CreatePRSheetView::startCreation()
{
    // The shortcuts do not go through the button, so its disabled state does not stop them; this
    // test does. It is also where a running fill-in is refused, because createPR() checks the
    // workspace, the title and a running creation, but not that.
    if (!canCreate(*m_model))
        return;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The outcome comes back through the model's error, creating and created fields.
    m_model->createPR();
}

// Writes the whole form from the model each time, without tracking which field changed. It must
// therefore be harmless to repeat, also in the middle of typing.
void CreatePRSheetView::render()
{
    const CreatePRViewModel &model = *m_model;
    const DesignColors colors = DesignColors::of(this);
    const bool draft = model.isDraftPR();
    m_header->setText(draft ? QStringLiteral("Create Draft PR") : QStringLiteral("Create Pull Request"));
    design::followDesignFont(m_header, S::headerFont, QFont::DemiBold);
    // Fonts and colours are applied on every run, so that they follow the palette and are not left
    // at the values of the first one.
    m_autoFill->setStyle(
        KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::custom(colors.purple), false));
    const bool generating = model.isGeneratingPRContent();
    m_autoFill->setHelp(generating ? QStringLiteral("Click to cancel generation")
                                   : QStringLiteral("Generate title and description with AI"));
    m_autoFill->setIconAnimating(generating);
    for (QLabel *label : { m_titleLabel, m_descriptionLabel }) {
        design::followDesignFont(label, S::labelFont, QFont::Medium);
        setTextColor(label, colors.secondary);
    }
    design::followDesignFont(m_titleField, S::titleFieldFont, QFont::Normal);
    // QLineEdit::setText moves the cursor to the end and clears the undo history. After a
    // keystroke the model already equals the field, so nothing is written and a cursor in mid-word
    // stays put; a fill-in differs and is written.
    if (m_titleField->text() != model.prTitle())
        m_titleField->setText(model.prTitle());
    if (m_editor->text() != model.prBody())
        m_editor->setText(model.prBody());
    // A hidden label takes no room in the layout, so the form has no gap while there is no error.
    m_error->setVisible(model.prError().has_value());
    m_error->setText(model.prError().value_or(QString()));
    design::followDesignFont(m_error, S::errorFont, QFont::Normal);
    setTextColor(m_error, colors.red);
    m_create->setTitle(draft ? QStringLiteral("Create Draft PR") : QStringLiteral("Create PR"));
    m_create->setLoading(model.isCreatingPR());
    // While a creation runs, canCreate() is false, so the button shows its loading state and is
    // disabled at the same time.
    m_create->setEnabled(canCreate(model));
}

void CreatePRSheetView::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Escape cancels; with a modifier such as Shift it goes to QWidget like other
    // keys. Accepting the event keeps it from travelling on to the parent panel.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Q_EMIT cancelRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CreatePRSheetView::paintEvent(QPaintEvent *)
{
    paintPanelSheet(this);
}

} // namespace corvane
