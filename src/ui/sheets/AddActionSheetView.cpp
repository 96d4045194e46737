/*
 * Builds the action editor's widgets once and then keeps them in step with the model. Input
 * travels to the model through the connections made in the constructor, and render() copies the
 * model's state back into the widgets. Text is written back only where it differs, so typing is
 * not disturbed. The symbol picker is a popup made on first use: syncPopup() shows or hides it as
 * the model says, and the event filter tells the model when the popup closes by itself.
 */
#include "ui/sheets/AddActionSheetView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/sheets/AddActionSheetModel.h"
#include "ui/sheets/SheetStyle.h"
#include "ui/sheets/SymbolPickerGrid.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using namespace sheets;

namespace {

constexpr int kSymbolButton = 28;
constexpr int kCommandHeight = 80;
constexpr int kChipPaddingH = 8;
constexpr int kChipPaddingV = 4;
constexpr qreal kChipFont = 11;
constexpr qreal kSymbolFont = 16;

// A Quick Add chip: the preset's name on a faint rounded fill.
class ChipButton : public QPushButton
{
public:
    ChipButton(const QString &text, QWidget *parent)
        : QPushButton(text, parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Push buttons in a dialog are auto-default, so a focused chip would otherwise take Return
        // away from the confirm button.
        setAutoDefault(false);
        // A chip can be reached with Tab, but clicking it leaves the focus in the field being
        // edited.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override
    {
        // Has to be the font that paintEvent uses, or the text would not fit its padding. A text
        // 40 wide and 14 high gives a chip of 56 by 22.
        const QFontMetrics metrics(designFont(kChipFont, QFont::Normal));
        return { metrics.horizontalAdvance(text()) + 2 * kChipPaddingH, metrics.height() + 2 * kChipPaddingV };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        painter.setPen(Qt::NoPen);
        // A pressed chip shows twice the normal fill opacity; the button's style is not drawn, so
        // this is its pressed state.
        painter.setBrush(withAlpha(colors.secondary, Opacity::chip * (isDown() ? 2 : 1)));
        painter.drawRoundedRect(QRectF(rect()), Metric::smallRadius, Metric::smallRadius);
        painter.setFont(designFont(kChipFont, QFont::Normal));
        painter.setPen(colors.primary);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The symbol button: the current symbol on a faint rounded square.
class SymbolButton : public QPushButton
{
public:
    explicit SymbolButton(QWidget *parent)
        : QPushButton(parent)
    {
        setFixedSize(kSymbolButton, kSymbolButton);
        setAutoDefault(false);
        // The button carries no text, so assistive tools need a name; the current symbol follows
        // as the description in setSymbol().
        setAccessibleName(QStringLiteral("Symbol"));
    }
    void setSymbol(const QString &symbol)
    {
        // render() calls this each time it runs; an unchanged symbol costs no repaint.
        if (symbol == m_symbol)
            return;
        m_symbol = symbol;
        setAccessibleDescription(symbol);
        update();
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(colors.secondary, Opacity::chip));
        painter.drawRoundedRect(QRectF(rect()), Metric::smallRadius, Metric::smallRadius);
        SymbolIcon::paint(painter, QRectF(rect()), m_symbol, DesignScale::scaled(kSymbolFont), colors.primary);
    }

private:
    QString m_symbol;
};

// The command editor's box: control background and a thin separator-coloured outline.
class CommandBox : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        painter.setBrush(palette().color(QPalette::Base));
        painter.setPen(QPen(colors.separator, 1));
        // A pen one pixel wide is centred on its path, so the path is moved in by half a pixel.
        // For a box 200 wide it runs from 0.5 to 199.5 and the stroke covers 0 to 200, with
        // nothing cut off at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metric::cellRadius, Metric::cellRadius);
    }
};

} // namespace

// Creates the widgets and their connections without filling in name, symbol or command; the first
// render at the end does that. The model must not be null, as it is used from the first statement
// on.
AddActionSheetView::AddActionSheetView(AddActionSheetModel *model, QWidget *parent)
    : SheetDialog(parent)
    , m_model(model)
{
    // A model without a parent is deleted together with the view. One that has a parent stays with
    // that parent and has to outlive the view, which keeps a plain pointer to it.
    if (!m_model->parent())
        m_model->setParent(this);
    setWindowTitle(m_model->title());
    setFixedWidth(Metric::actionEditorWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Metric::sheetPadding, Metric::sheetPadding, Metric::sheetPadding, Metric::sheetPadding);
    layout->setSpacing(Metric::sheetSpacing);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    m_title = new QLabel(m_model->title(), this);
    layout->addWidget(m_title);

    m_quickAdd = new QWidget(this);
    auto *quick = new QVBoxLayout(m_quickAdd);
    quick->setContentsMargins(0, 0, 0, 0);
    quick->setSpacing(Metric::sheetSpacing);
    m_quickAddLabel = new QLabel(QStringLiteral("Quick Add"), m_quickAdd);
    quick->addWidget(m_quickAddLabel);
    auto *chipScroll = new QScrollArea(m_quickAdd);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto *chipRow = new QWidget;
    chipRow->setAutoFillBackground(false);
    auto *chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    for (const RunCommandPreset &preset : m_model->presets()) {
        auto *chip = new ChipButton(preset.name, chipRow);
        chip->setToolTip(preset.command);
        chips->addWidget(chip);
        m_chips << chip;
        // The preset is captured by value, so the chip does not depend on the model's list when it
        // is clicked later.
        connect(chip, &QPushButton::clicked, this, [this, preset] { m_model->applyPreset(preset); });
    }
    chips->addStretch();
    chipScroll->setWidget(chipRow);
    // The row keeps its own width instead of being fitted to the viewport, so many chips run past
    // the edge rather than being squeezed. That is also why it is given its size by hand, once the
    // chips are in.
    chipScroll->setWidgetResizable(false);
    chipRow->adjustSize();
    // With both scroll bars off the area needs just the height of the row; the hint is right only
    // after the chips have been added.
    chipScroll->setFixedHeight(chipRow->sizeHint().height());
    quick->addWidget(chipScroll);
    layout->addWidget(m_quickAdd);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(m_divider);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_symbolButton = new SymbolButton(this);
    m_nameField = new QLineEdit(this);
    m_nameField->setPlaceholderText(QStringLiteral("Action Name"));
    nameRow->addWidget(m_symbolButton, 0, Qt::AlignVCenter);
    nameRow->addWidget(m_nameField, 1, Qt::AlignVCenter);
    layout->addLayout(nameRow);
    connect(m_symbolButton, &QPushButton::clicked, this, [this] { m_model->toggleSymbolPicker(); });
    // textEdited reports typing but not setText(), so the text that render() writes into the field
    // does not come back as an edit.
    connect(m_nameField, &QLineEdit::textEdited, m_model, &AddActionSheetModel::setName);

    m_commandLabel = new QLabel(QStringLiteral("Command"), this);
    layout->addWidget(m_commandLabel);
    m_commandBox = new CommandBox(this);
    m_commandBox->setFixedHeight(kCommandHeight);
    auto *boxLayout = new QVBoxLayout(m_commandBox);
    boxLayout->setContentsMargins(4, 4, 4, 4);
    m_command = new QPlainTextEdit(m_commandBox);
    m_command->setFrameShape(QFrame::NoFrame);
    m_command->setPlaceholderText(QStringLiteral("e.g. npm run dev"));
    m_command->viewport()->setAutoFillBackground(false);
    // Tab moves on to the next control instead of putting a tab character into the command.
    m_command->setTabChangesFocus(true);
    boxLayout->addWidget(m_command);
    layout->addWidget(m_commandBox);
    // Unlike textEdited above, this signal also follows a change made by code, which is why
    // render() blocks it while it writes.
    connect(m_command, &QPlainTextEdit::textChanged, this, [this] { m_model->setScript(m_command->toPlainText()); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Keeps Return for the confirm button, the default one, even while Cancel has the focus.
    m_cancel->setAutoDefault(false);
    m_confirm = new QPushButton(m_model->confirmTitle(), this);
    m_confirm->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, m_model, &AddActionSheetModel::cancel);
    connect(m_confirm, &QPushButton::clicked, m_model, &AddActionSheetModel::confirm);

    // Comes after the widgets because render() uses nearly all of them. The explicit first render
    // fills the fields before the focus is set.
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
    m_nameField->setFocus();
}

AddActionSheetView::~AddActionSheetView() = default;

SymbolPickerGrid *AddActionSheetView::symbolGrid() const
{
    // The grid outlives the closing of its popup, so m_grid alone does not tell whether it is
    // open. The result is null before the first opening and while the popup is hidden.
    return m_popup && m_popup->isVisible() ? m_grid : nullptr;
}

// Can run any number of times with the same result: it sets the widgets from the model and does
// not add to them.
void AddActionSheetView::render()
{
    const DesignColors colors = DesignColors::of(this);
    styleLabel(m_title, designFont(16, QFont::DemiBold), colors.primary);
    m_quickAdd->setVisible(m_model->showsQuickAdd());
    styleLabel(m_quickAddLabel, designFont(12, QFont::Medium), colors.secondary);
    for (QPushButton *chip : std::as_const(m_chips)) {
        // The size of a chip depends on the design font, so the layout has to ask for its hint
        // again; update() alone would repaint it at the old size.
        chip->updateGeometry();
        chip->update();
    }
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::WindowText, colors.separator);
    m_divider->setPalette(dividerPalette);

    static_cast<SymbolButton *>(m_symbolButton)->setSymbol(m_model->symbolName());
    // After typing, the field and the model already agree and nothing is written. Setting the same
    // text again would move the cursor to the end in the middle of an edit. A preset makes them
    // differ, and then the new name is set.
    if (m_nameField->text() != m_model->name())
        m_nameField->setText(m_model->name());
    design::followDesignFont(m_nameField, 13, QFont::Normal);
    styleLabel(m_commandLabel, designFont(12, QFont::Medium), colors.primary);
    if (m_command->toPlainText() != m_model->script()) {
        // setPlainText() emits textChanged, which would call setScript() in the middle of this
        // render.
        const QSignalBlocker blocker(m_command);
        m_command->setPlainText(m_model->script());
    }
    design::followDesignFont(m_command, 13, QFont::Normal, true, true);
    m_confirm->setEnabled(!m_model->isConfirmDisabled());
    syncPopup();
    // Fonts and the Quick Add section can change the height needed, so the dialog is fitted again
    // after them.
    adjustSize();
}

// Makes the popup match the model's flag. The popup is created at the first opening and reused, so
// m_grid is set whenever m_popup is.
void AddActionSheetView::syncPopup()
{
    const bool showing = m_model->showingSymbolPicker();
    if (!showing) {
        if (m_popup && m_popup->isVisible())
            m_popup->hide();
        return;
    }
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setFrameShape(QFrame::StyledPanel);
        // The click that closes the popup is not passed on to the widget below. Otherwise a click
        // on the symbol button would first close the picker and then toggle it open again.
        m_popup->setAttribute(Qt::WA_NoMouseReplay);
        auto *popupLayout = new QVBoxLayout(m_popup);
        popupLayout->setContentsMargins(0, 0, 0, 0);
        m_grid = new SymbolPickerGrid(m_model->symbols(), m_model->symbolName(), m_popup);
        popupLayout->addWidget(m_grid);
        connect(m_grid, &SymbolPickerGrid::onSelect, m_model, &AddActionSheetModel::selectSymbol);
        m_popup->installEventFilter(this);
    }
    // The grid got its selection when it was made; later openings need the symbol as it is now.
    m_grid->setSelected(m_model->symbolName());
    // Sized and placed only when it opens, so a render while it is showing does not move it.
    if (!m_popup->isVisible()) {
        m_popup->adjustSize();
        // Four pixels below the button's lower left corner: with a button 28 high that is the
        // point (0, 32) in its own coordinates.
        m_popup->move(m_symbolButton->mapToGlobal(QPoint(0, m_symbolButton->height() + 4)));
        m_popup->show();
    }
}

// Also runs when syncPopup() hides the popup; the model's flag is false by then, so the call
// changes nothing. The event is passed on, not consumed.
bool AddActionSheetView::eventFilter(QObject *watched, QEvent *event)
{
    // A click outside closes the popup; the picker is then no longer showing.
    if (watched == m_popup && event->type() == QEvent::Hide)
        m_model->setShowingSymbolPicker(false);
    return QDialog::eventFilter(watched, event);
}

// A request to close becomes a cancel in the model, the same path as the Cancel button, so the
// receiver of onCancel decides what follows.
void AddActionSheetView::closeRequested()
{
    m_model->cancel();
}

} // namespace corvane
