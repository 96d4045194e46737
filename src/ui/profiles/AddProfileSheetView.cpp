/*
 * Lays out the new-profile sheet and gathers its input. The colour and icon grids work on strings:
 * a chosen cell sends its value back, and the handlers turn it into m_color or m_icon and move the
 * selection mark. Edits to the name decide whether "Create" is enabled, and the advanced toggle
 * swaps the folder field for the isolation note. create() trims the text and emits the result,
 * leaving the profile itself and the closing of the sheet to whoever listens.
 */
#include "ui/profiles/AddProfileSheetView.h"

#include "model/HexColor.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SecondaryText.h"
#include "ui/design/SymbolIcon.h"
#include "ui/sheets/ChoiceGrid.h"
#include "ui/sheets/SheetStyle.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

using namespace design;

namespace {

constexpr int kColumns = 5;
constexpr int kColumnWidth = 28;
constexpr int kGridSpacing = 8;
constexpr qreal kCell = 24;
// 24 for the cell and 3 above and below for the ring make 30.
constexpr int kCellRow = 30; // the ring reaches 3 points beyond the cell

QLabel *groupLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    design::followDesignFont(label, 11, QFont::Medium, false);
    useSecondaryTextColor(label);
    return label;
}

// A wrapped secondary-colour label for text that spans the full content width of the sheet.
QLabel *note(const QString &text, qreal size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    design::followDesignFont(label, size, QFont::Normal, false);
    label->setWordWrap(true);
    useSecondaryTextColor(label);
    // The sheet's width is fixed, so the wrapped height is known now; the dialog's minimum size
    // would not ask for it.
    label->setMinimumHeight(label->heightForWidth(AddProfileSheetView::sheetWidth - 40));
    return label;
}

// Makes a grid of fixed size, with the row count rounded up so that a partly filled last row gets
// its full height.
sheets::ChoiceGrid *grid(const QStringList &values, QWidget *parent)
{
    auto *choices = new sheets::ChoiceGrid(values, kColumns, kGridSpacing, kCellRow, parent);
    // The ten icons and the no-icon cell make 11 values: (11 + 4) / 5 gives 3 rows. The grid is
    // then 5 * 28 + 4 * 8 = 172 wide and 3 * 30 + 2 * 8 = 106 high.
    const int rows = int((values.size() + kColumns - 1) / kColumns);
    choices->setFixedSize(kColumns * kColumnWidth + (kColumns - 1) * kGridSpacing,
                          rows * kCellRow + (rows - 1) * kGridSpacing);
    return choices;
}

QPointF cellCentre(const QRectF &cell)
{
    // The vertical centre is measured from the top, 15 points down, so it does not depend on the
    // height of the rectangle passed in.
    return { cell.center().x(), cell.top() + kCellRow / 2.0 };
}

} // namespace

namespace profiles {

void paintSelectionRing(QPainter &painter, const QPointF &centre, const QColor &primary, qreal itemDiameter)
{
    // The radius runs along the middle of the 2-point pen, hence the 1 taken off. For a 24-point
    // item it is 12 + 3 - 1 = 14, so the stroke covers 13 to 15 and leaves a 1-point gap around
    // the item.
    const qreal radius = itemDiameter / 2 + 3 - 1;
    // Saved and restored so that the caller's pen, brush and render hints survive the call.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(primary, 2));
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

} // namespace profiles

AddProfileSheetView::AddProfileSheetView(QWidget *parent)
    : ProfileSheetWidget(parent)
{
    setObjectName(QStringLiteral("addProfileSheet"));
    setWindowTitle(tr("New Profile"));
    setFixedWidth(sheetWidth);
    // The dialog returns an empty string when it is cancelled. That becomes nullopt, which
    // chooseFolder takes as "leave the field alone".
    m_chooser = [](QWidget *parentWidget) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(parentWidget, QString(), QString(),
                                                                 QFileDialog::ShowDirsOnly);
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    // Keeps the sheet at least as large as its contents need, so it grows when the advanced box is
    // opened.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto *title = new QLabel(tr("New Profile"), this);
    design::followDesignFont(title, 13, QFont::DemiBold);
    layout->addWidget(title);

    auto *nameGroup = new QVBoxLayout;
    nameGroup->setSpacing(6);
    nameGroup->addWidget(groupLabel(tr("Name"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("profileNameField"));
    m_name->setPlaceholderText(tr("Work, Personal, Client A…"));
    nameGroup->addWidget(m_name);
    layout->addLayout(nameGroup);

    auto *colorGroup = new QVBoxLayout;
    colorGroup->setSpacing(8);
    colorGroup->addWidget(groupLabel(tr("Color"), this));
    // The cells carry the raw texts of ProfileColor, which the painter and the chosen handler
    // below convert back to the enum.
    QStringList colorValues;
    for (const char *raw : EnumTexts<ProfileColor>::raw)
        colorValues << QString::fromLatin1(raw);
    m_colors = grid(colorValues, this);
    m_colors->setObjectName(QStringLiteral("colorGrid"));
    m_colors->setCellPainter(
        [this](QPainter &painter, const QRectF &cell, const QString &value, bool selected) {
            // A text that matches no colour falls back to blue, the same default that the chosen
            // handler uses.
            const auto color = enumFromRaw<ProfileColor>(value).value_or(ProfileColor::blue);
            const DesignColors colors = DesignColors::of(this);
            const QPointF centre = cellCentre(cell);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colorFromHex(profile_color::hex(color)).value_or(colors.blue));
            painter.drawEllipse(centre, kCell / 2, kCell / 2);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withAlpha(colors.primary, 0.15), 0.5));
            // The radius is drawn in by half the pen's width: at 11.75 the 0.5-point line covers
            // 11.5 to 12 and stays within the disc.
            painter.drawEllipse(centre, kCell / 2 - 0.25, kCell / 2 - 0.25);
            if (selected)
                profiles::paintSelectionRing(painter, centre, colors.primary);
        });
    // Must name the same colour as the initial value of m_color, or the sheet would mark one
    // colour and report another until a cell is chosen.
    m_colors->setSelected(QStringLiteral("blue"));
    // The stored colour and the marked cell are updated together, so what is ringed is what
    // create() sends.
    connect(m_colors, &sheets::ChoiceGrid::chosen, this, [this](const QString &value) {
        m_color = enumFromRaw<ProfileColor>(value).value_or(ProfileColor::blue);
        m_colors->setSelected(value);
    });
    colorGroup->addWidget(m_colors);
    layout->addLayout(colorGroup);

    auto *iconGroup = new QVBoxLayout;
    iconGroup->setSpacing(8);
    iconGroup->addWidget(groupLabel(tr("Icon"), this));
    // The no-icon value goes first, ahead of the shared list, so it takes the first cell.
    m_icons = grid(QStringList { noIconValue } + profileIconChoices, this);
    m_icons->setObjectName(QStringLiteral("iconGrid"));
    m_icons->setCellPainter(
        [this](QPainter &painter, const QRectF &cell, const QString &value, bool selected) {
            const DesignColors colors = DesignColors::of(this);
            const QPointF centre = cellCentre(cell);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(colors.primary, selected ? 0.12 : 0.05));
            painter.drawEllipse(centre, kCell / 2, kCell / 2);
            const QRectF box(centre.x() - kCell / 2, centre.y() - kCell / 2, kCell, kCell);
            // An empty value draws the slashed circle in the fainter colour; any other value is
            // itself the name of the symbol to paint.
            if (value.isEmpty())
                SymbolIcon::paint(painter, box, QStringLiteral("slash.circle"), 11, colors.tertiary);
            else
                SymbolIcon::paint(painter, box, value, 11, colors.primary);
            if (selected)
                profiles::paintSelectionRing(painter, centre, colors.primary);
        });
    m_icons->setSelected(noIconValue);
    connect(m_icons, &sheets::ChoiceGrid::chosen, this, [this](const QString &value) {
        // An empty value is stored as nullopt, so listeners see "no icon" as an absent value and
        // not as an empty name.
        m_icon = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        m_icons->setSelected(value);
    });
    iconGroup->addWidget(m_icons);
    layout->addLayout(iconGroup);

    auto *advancedGroup = new QVBoxLayout;
    advancedGroup->setSpacing(6);
    m_advanced = new QToolButton(this);
    m_advanced->setObjectName(QStringLiteral("advancedToggle"));
    m_advanced->setText(tr("Advanced"));
    m_advanced->setCheckable(true);
    m_advanced->setAutoRaise(true);
    m_advanced->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advanced->setArrowType(Qt::RightArrow);
    design::followDesignFont(m_advanced, 11, QFont::Medium, false);
    advancedGroup->addWidget(m_advanced, 0, Qt::AlignLeft);
    m_advancedBox = new QWidget(this);
    auto *advanced = new QVBoxLayout(m_advancedBox);
    advanced->setContentsMargins(0, 0, 0, 0);
    advanced->setSpacing(8);
    advanced->addWidget(groupLabel(tr("Config Directory"), m_advancedBox));
    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(6);
    m_configDir = new QLineEdit(m_advancedBox);
    m_configDir->setObjectName(QStringLiteral("configDirField"));
    m_configDir->setPlaceholderText(tr("Auto (default)"));
    m_choose = new QPushButton(tr("Choose…"), m_advancedBox);
    // Stops this button from becoming the default when it has the focus, so Return stays with
    // "Create". "Cancel" is set the same way below.
    m_choose->setAutoDefault(false);
    folderRow->addWidget(m_configDir, 1);
    folderRow->addWidget(m_choose);
    advanced->addLayout(folderRow);
    advanced->addWidget(
        note(tr("Leave blank to allocate a fresh directory under the application's data folder. Point "
                "at an existing directory (e.g. ~/.claude-work) to share state with another tool."),
             10, m_advancedBox));
    advancedGroup->addWidget(m_advancedBox);
    layout->addLayout(advancedGroup);
    m_isolationNote = note(tr("A new Claude Code config directory will be created for this profile, isolated "
                              "from your other accounts."),
                           11, this);
    layout->addWidget(m_isolationNote);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    m_create = new QPushButton(tr("Create"), this);
    m_create->setObjectName(QStringLiteral("createButton"));
    m_create->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);

    // Connected signal to signal: the button only announces the cancel and does not close the
    // sheet.
    connect(cancel, &QPushButton::clicked, this, &AddProfileSheetView::onCancelProfileSheet);
    connect(m_create, &QPushButton::clicked, this, &AddProfileSheetView::create);
    connect(m_name, &QLineEdit::textChanged, this, &AddProfileSheetView::updateEnablement);
    connect(m_choose, &QPushButton::clicked, this, &AddProfileSheetView::chooseFolder);
    connect(m_advanced, &QToolButton::toggled, this, &AddProfileSheetView::setAdvancedShown);
    // The toggle starts unchecked and so has sent no toggled signal. This call puts the box and
    // the note into the matching state, and the next one does the same for "Create", which has
    // seen no textChanged yet.
    setAdvancedShown(false);
    updateEnablement();
}

void AddProfileSheetView::showEvent(QShowEvent *event)
{
    ProfileSheetWidget::showEvent(event);
    // Done on each show, so typing goes to the name straight away.
    m_name->setFocus();
}

// Shows either the advanced box or the isolation note, never both. It changes visibility alone: a
// folder already typed stays in its field, and create() reads it whether the box is open or not.
void AddProfileSheetView::setAdvancedShown(bool shown)
{
    m_advanced->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    m_advancedBox->setVisible(shown);
    m_isolationNote->setVisible(!shown);
}

void AddProfileSheetView::updateEnablement()
{
    // A name made only of spaces counts as empty, as it does in create().
    m_create->setEnabled(!m_name->text().trimmed().isEmpty());
}

void AddProfileSheetView::create()
{
    const QString name = m_name->text().trimmed();
    // Checked again here because create() is public and can be called without going through the
    // button.
    if (name.isEmpty())
        return;
    // A blank folder is sent as nullopt. With the name "  Work  " and a folder of spaces, the
    // signal carries "Work" and no folder. The path is passed on as typed, without a check that it
    // exists.
    const QString folder = m_configDir->text().trimmed();
    Q_EMIT onCreateProfile(name, m_color, m_icon,
                           folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
}

void AddProfileSheetView::chooseFolder()
{
    // A chosen folder replaces whatever was typed; without a choice the text stays.
    if (const auto folder = m_chooser(this))
        m_configDir->setText(*folder);
}

} // namespace corvane
