/*
 * Builds the project settings window and keeps it in step with its model. The constructor creates
 * the widgets and connections once; render() then fills in texts, colours, fonts and visibility
 * from the model, and a RenderObserver runs it again when the state it read changes. Input travels
 * the other way: a widget's signal calls a model setter, the model notifies, and render() shows
 * the result. Loading starts with the first show, not with construction. The window does not close
 * itself: "Done" and a request to close both go to saveSettings(), and the model's onDismiss is
 * passed on to whoever presents the sheet.
 */
#include "ui/sheets/ProjectSettingsSheetView.h"

#include "model/HexColor.h"
#include "model/Project.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/sheets/CardFrame.h"
#include "ui/sheets/ChoiceGrid.h"
#include "ui/sheets/ProjectSettingsModel.h"
#include "ui/sheets/SheetStyle.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using namespace sheets;

namespace {

constexpr int kTile = 36;
// Serves both as the size given to the colour grid and as the diameter of the circle its painter
// draws, so the two change together.
constexpr int kSwatch = 26;
constexpr int kIconCell = 32;
constexpr qreal kCheckmark = 10; // fixed, not scaled
// Title of the entry whose data is the empty string. The model receives an entry's data, not its
// title, so this text can change freely.
const QString kDefaultBranchTitle = QStringLiteral("Default (current branch)");

// The preview's tile: the chosen symbol on the chosen colour.
class PreviewTile : public QWidget
{
public:
    explicit PreviewTile(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kTile, kTile);
    }
    // Stores the values and asks for a repaint; the drawing happens later in paintEvent().
    void set(const QString &symbol, const QColor &color)
    {
        m_symbol = symbol;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The background is a tint of the chosen colour, and the symbol goes on top in the full
        // colour, so it stands out whichever colour is picked.
        painter.setBrush(withAlpha(m_color, Opacity::selectionTint));
        painter.drawRoundedRect(QRectF(rect()), Metric::cardRadius, Metric::cardRadius);
        SymbolIcon::paint(painter, QRectF(rect()), m_symbol, DesignScale::scaled(18), m_color);
    }

private:
    QString m_symbol;
    QColor m_color;
};

// A one-line label that shortens its text in the middle.
class MiddleElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // A plain one-line label asks for room for its whole text. A minimum width of zero lets the
    // layout make it narrower than a long path, and only then is there anything to shorten.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }

protected:
    // Replaces QLabel's own drawing. The full text stays in text() and is shortened afresh for the
    // current width on each paint, so widening the label brings characters back.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
    }
};

// Makes a card with a spinner and a text, shown in place of a block's real content while the model
// loads. The label is handed back through the pointer because render() has to restyle it; the
// widgets belong to the parent.
QWidget *loadingRow(QWidget *parent, const QString &text, QLabel **label)
{
    auto *card = new CardFrame(parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(Metric::cardPadding, Metric::cardPadding, Metric::cardPadding, Metric::cardPadding);
    row->setSpacing(6);
    row->addWidget(new ProgressSpinner(14, card), 0, Qt::AlignVCenter);
    *label = new QLabel(text, card);
    row->addWidget(*label, 0, Qt::AlignVCenter);
    row->addStretch();
    return card;
}

} // namespace

ProjectSettingsSheetView::ProjectSettingsSheetView(store::Ref<Project> project, store::ModelContext &context,
                                                   QWidget *parent)
    : SheetDialog(parent)
    , m_model(ProjectSettingsModel::create(std::move(project), context))
{
    setWindowTitle(QStringLiteral("Project Settings"));
    setFixedWidth(Metric::projectSettingsWidth);
    // The standard folder dialog, used unless setFolderChooser() puts something else in its place.
    // Cancelling gives an empty path, which becomes nullopt so that the caller leaves the project
    // alone.
    m_chooser = [](QWidget *parentWidget, const QString &message, const QUrl &start) -> std::optional<QUrl> {
        const QString folder = QFileDialog::getExistingDirectory(parentWidget, message, start.toLocalFile(),
                                                                 QFileDialog::ShowDirsOnly);
        if (folder.isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(folder);
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(Metric::edgePadding, Metric::edgePadding, Metric::edgePadding, 12);
    m_header = new QLabel(QStringLiteral("Project Settings"), this);
    header->addWidget(m_header);
    header->addStretch();
    layout->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget() below makes the scroll area its owner.
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(Metric::edgePadding, 0, Metric::edgePadding, 0);
    content->setSpacing(16);
    m_scroll->setWidget(m_content);
    layout->addWidget(m_scroll);

    // Preview.
    auto *preview = new CardFrame(m_content);
    auto *previewRow = new QHBoxLayout(preview);
    previewRow->setContentsMargins(Metric::cardPadding, Metric::cardPadding, Metric::cardPadding, Metric::cardPadding);
    previewRow->setSpacing(10);
    m_previewTile = new PreviewTile(preview);
    previewRow->addWidget(m_previewTile);
    auto *previewText = new QVBoxLayout;
    previewText->setSpacing(2);
    m_name = new QLabel(preview);
    m_previewCaption = new QLabel(QStringLiteral("Preview"), preview);
    previewText->addWidget(m_name);
    previewText->addWidget(m_previewCaption);
    previewRow->addLayout(previewText);
    previewRow->addStretch();
    content->addWidget(preview);

    // Appends a titled block to the content and returns its layout for the caller to fill. The
    // order of the calls is the order on screen. Titles are collected in m_blockTitles because
    // render() sets their font and colour.
    const auto block = [this, content](const QString &title) {
        auto *box = new QVBoxLayout;
        box->setSpacing(6);
        auto *label = new QLabel(title, m_content);
        m_blockTitles << label;
        box->addWidget(label);
        content->addLayout(box);
        return box;
    };
    // Gives a card its inner margins and returns the layout, so that a widget can be added in the
    // same statement.
    const auto padded = [](QWidget *card, int h, int v) {
        auto *inner = new QVBoxLayout(card);
        inner->setContentsMargins(h, v, h, v);
        inner->setSpacing(6);
        return inner;
    };

    // Colour.
    QStringList hexes;
    for (const auto &option : ProjectSettingsModel::colorOptions())
        hexes << option.hex;
    auto *colorCard = new CardFrame(m_content);
    m_colors = new ChoiceGrid(hexes, 6, 6, kSwatch, colorCard);
    m_colors->setAccessibleName(QStringLiteral("Color"));
    // Depends on nothing in the model, so it is set once here. The icon grid's painter uses the
    // chosen colour and is therefore set anew in render().
    m_colors->setCellPainter([](QPainter &painter, const QRectF &cell, const QString &hex, bool selected) {
        // Centred across the cell but aligned to its top. In a cell 40 wide the circle starts 20 -
        // 13 = 7 from the left edge.
        const QRectF circle(cell.center().x() - kSwatch / 2.0, cell.top(), kSwatch, kSwatch);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorFromHex(hex).value_or(fallbackBlue()));
        painter.drawEllipse(circle);
        if (selected) {
            // The check mark keeps its size whatever the text size.
            const QPixmap check = SymbolIcon::pixmap(QStringLiteral("checkmark"), kCheckmark, Qt::white,
                                                     painter.device()->devicePixelRatioF());
            // Turns device pixels into logical units: at a ratio of 2, a pixmap 20 pixels wide
            // covers 10. Without the division the mark would be drawn too large on dense screens.
            const QSizeF size = QSizeF(check.size()) / check.devicePixelRatioF();
            painter.drawPixmap(QRectF(circle.center() - QPointF(size.width(), size.height()) / 2, size), check,
                               QRectF(check.rect()));
        }
    });
    padded(colorCard, Metric::cardPadding, Metric::cardPadding)->addWidget(m_colors);
    connect(m_colors, &ChoiceGrid::chosen, this, [this](const QString &hex) { m_model->setSelectedColorHex(hex); });
    block(QStringLiteral("Color"))->addWidget(colorCard);

    // Icon.
    auto *iconCard = new CardFrame(m_content);
    m_icons = new ChoiceGrid(ProjectSettingsModel::iconOptions(), 8, 4, kIconCell, iconCard);
    m_icons->setAccessibleName(QStringLiteral("Icon"));
    padded(iconCard, Metric::cardPadding, Metric::cardPadding)->addWidget(m_icons);
    connect(m_icons, &ChoiceGrid::chosen, this, [this](const QString &icon) { m_model->setSelectedIconName(icon); });
    block(QStringLiteral("Icon"))->addWidget(iconCard);

    // Project path.
    auto *pathCard = new CardFrame(m_content);
    auto *pathRow = new QHBoxLayout(pathCard);
    pathRow->setContentsMargins(Metric::cardPadding, Metric::cardPadding, Metric::cardPadding, Metric::cardPadding);
    pathRow->setSpacing(8);
    m_path = new MiddleElidedLabel(pathCard);
    // Ignores the width the text would like, so the label takes just what the button leaves and a
    // long path cannot push "Change..." out of the row.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathRow->addWidget(m_path, 1);
    m_change = new QPushButton(QStringLiteral("Change..."), pathCard);
    // Buttons in a dialog are auto-default unless told otherwise, and would take over the Return
    // key while focused. This leaves it with "Done".
    m_change->setAutoDefault(false);
    pathRow->addWidget(m_change);
    connect(m_change, &QPushButton::clicked, this, &ProjectSettingsSheetView::chooseProjectFolder);
    block(QStringLiteral("Project Path"))->addWidget(pathCard);

    // Base branch.
    auto *branchBlock = block(QStringLiteral("Branch New Workspaces From"));
    // Shares its block with m_branchCard below; render() shows one of the two, depending on
    // whether the model is loading. The remote block works the same way.
    m_branchLoading = loadingRow(m_content, QStringLiteral("Loading branches..."), &m_branchLoadingText);
    branchBlock->addWidget(m_branchLoading);
    m_branchCard = new CardFrame(m_content);
    m_branchPicker = new QComboBox(m_branchCard);
    m_branchPicker->setAccessibleName(QStringLiteral("Branch New Workspaces From"));
    padded(m_branchCard, 6, 4)->addWidget(m_branchPicker);
    branchBlock->addWidget(m_branchCard);
    // activated comes only from a choice by the user, not from setCurrentIndex(), so render() can
    // move the selection without writing back to the model.
    connect(m_branchPicker, &QComboBox::activated, this,
            [this](int index) { m_model->setSelectedBranch(m_branchPicker->itemData(index).toString()); });

    // Remote.
    auto *remoteBlock = block(QStringLiteral("Remote Origin"));
    m_remoteLoading = loadingRow(m_content, QStringLiteral("Loading remotes..."), &m_remoteLoadingText);
    remoteBlock->addWidget(m_remoteLoading);
    m_remoteCard = new CardFrame(m_content);
    auto *remoteColumn = padded(m_remoteCard, Metric::cardPadding, Metric::cardPadding);
    m_remoteField = new QLineEdit(m_remoteCard);
    m_remoteField->setPlaceholderText(QStringLiteral("e.g. https://github.com/user/repo.git"));
    m_error = new QLabel(m_remoteCard);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    remoteColumn->addWidget(m_remoteField);
    remoteColumn->addWidget(m_error);
    remoteBlock->addWidget(m_remoteCard);
    // textEdited is not sent for setText(), so filling the field in render() does not count as an
    // edit.
    connect(m_remoteField, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setRemoteOriginURL(text); });

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(Metric::edgePadding, Metric::edgePadding, Metric::edgePadding, Metric::edgePadding);
    m_note = new QLabel(QStringLiteral("Changing project path re-points Corvane — files are not moved."), this);
    m_note->setWordWrap(true);
    footer->addWidget(m_note, 1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    footer->addWidget(m_done, 0, Qt::AlignVCenter);
    layout->addLayout(footer);
    connect(m_done, &QPushButton::clicked, this, [this] { m_model->saveSettings(); });
    connect(m_model.get(), &ProjectSettingsModel::onDismiss, this, &ProjectSettingsSheetView::onDismiss);

    // Comes last because the first render, on the next line, touches the widgets made above.
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

ProjectSettingsSheetView::~ProjectSettingsSheetView() = default;

void ProjectSettingsSheetView::setFolderChooser(FolderChooser chooser)
{
    // Replaces the default dialog. With an empty chooser, "Change..." does nothing.
    m_chooser = std::move(chooser);
}

// Copies the model's state into the widgets. It runs once before the window is shown and again
// after changes, as often as on each typed character, so its steps must be repeatable and must not
// send edits back to the model.
void ProjectSettingsSheetView::render()
{
    const ProjectSettingsModel &model = *m_model;
    const DesignColors colors = DesignColors::of(this);
    const QColor effective = model.effectiveColor();
    const QString icon = model.selectedIconName();
    const auto &project = model.project();

    styleLabel(m_header, designFont(16, QFont::DemiBold), colors.primary);
    // The constructor puts nothing but a PreviewTile in this member, which is what makes the
    // unchecked cast valid.
    static_cast<PreviewTile *>(m_previewTile)->set(icon, effective);
    m_name->setText(project->name());
    styleLabel(m_name, designFont(13, QFont::DemiBold), colors.primary);
    styleLabel(m_previewCaption, designFont(11, QFont::Normal), colors.secondary);
    for (QLabel *title : std::as_const(m_blockTitles))
        styleLabel(title, designFont(12, QFont::DemiBold), colors.secondary);

    m_colors->setSelected(model.selectedColorHex());
    m_icons->setSelected(icon);
    const QColor secondary = colors.secondary;
    // Set again on each render because the painter holds copies of the colours; an older one would
    // go on drawing the selected icon in the previous colour.
    m_icons->setCellPainter([effective, secondary](QPainter &painter, const QRectF &cell, const QString &symbol,
                                                   bool selected) {
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(effective, Opacity::selectionTint));
            painter.drawRoundedRect(cell, Metric::cellRadius, Metric::cellRadius);
        }
        SymbolIcon::paint(painter, cell, symbol, DesignScale::scaled(13), selected ? effective : secondary);
    });

    m_path->setText(project->path().toLocalFile());
    styleLabel(m_path, designFont(12, QFont::Normal), colors.primary);
    design::followDesignFont(m_change, 11, QFont::Normal);

    const bool loading = model.isLoading();
    m_branchLoading->setVisible(loading);
    m_remoteLoading->setVisible(loading);
    m_branchCard->setVisible(!loading);
    m_remoteCard->setVisible(!loading);
    styleLabel(m_branchLoadingText, designFont(12, QFont::Normal), colors.secondary);
    styleLabel(m_remoteLoadingText, designFont(12, QFont::Normal), colors.secondary);

    // The empty first value stands for the default entry. Branches main and dev give "", "main",
    // "dev".
    QStringList values { QString() };
    for (const GitBranch &branch : model.branches())
        values << branch.name;
    // Compares the entries' data rather than their titles, since the default entry shows a title
    // but holds an empty string.
    QStringList shown;
    for (int i = 0; i < m_branchPicker->count(); ++i)
        shown << m_branchPicker->itemData(i).toString();
    // Refills only when the list differs, so that renders caused by other fields leave the
    // picker's entries alone. An unlisted branch appended below also counts as a difference: "",
    // "main", "release" against "", "main" is refilled on the next render, and "release" is then
    // appended again.
    if (shown != values) {
        // Clearing and refilling move the current index; the blocker keeps those passing states
        // from being signalled.
        const QSignalBlocker blocker(m_branchPicker);
        m_branchPicker->clear();
        for (const QString &value : values)
            m_branchPicker->addItem(value.isEmpty() ? kDefaultBranchTitle : value, value);
    }
    // A stored base branch that is not listed stays selected, shown as itself.
    const QString selected = model.selectedBranch();
    int index = m_branchPicker->findData(selected);
    // For example, the stored base branch was deleted, or listing failed and the picker holds just
    // the default entry. Without the extra entry, the index would be -1 and the picker would show
    // no selection.
    if (index < 0) {
        const QSignalBlocker blocker(m_branchPicker);
        m_branchPicker->addItem(selected, selected);
        index = m_branchPicker->count() - 1;
    }
    m_branchPicker->setCurrentIndex(index);
    design::followDesignFont(m_branchPicker, 12, QFont::Normal);

    // setText() moves the cursor to the end and drops the undo history. Typed text has already
    // reached the model and compares equal here, so editing in the middle is not disturbed.
    if (m_remoteField->text() != model.remoteOriginURL())
        m_remoteField->setText(model.remoteOriginURL());
    design::followDesignFont(m_remoteField, 12, QFont::Normal);
    const auto error = model.errorMessage();
    // A hidden label takes no room in the layout, so the card grows only while there is an error.
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    styleLabel(m_error, designFont(11, QFont::Normal), colors.red);

    styleLabel(m_note, designFont(10, QFont::Normal), colors.tertiary);
    // Allows two lines and a little slack: a line spacing of 13 gives 28. It must follow the
    // styling above, which sets the font being measured.
    m_note->setMaximumHeight(2 * m_note->fontMetrics().lineSpacing() + 2);
    m_done->setEnabled(!model.isDoneDisabled());

    // Runs after visibility, texts and fonts are set, and from the inside out: the content's
    // height fixes the scroll area's, and that decides the window's. This is how the sheet changes
    // height when the loading rows give way to the real fields.
    m_content->adjustSize();
    m_scroll->setFixedHeight(m_content->sizeHint().height());
    adjustSize();
}

void ProjectSettingsSheetView::chooseProjectFolder()
{
    if (!m_chooser)
        return;
    // Opens at the project's present folder. The chosen one is saved at once by the model, without
    // waiting for "Done".
    const auto folder = m_chooser(this, QStringLiteral("Select a new project folder"), m_model->project()->path());
    if (folder)
        m_model->applyChosenFolder(*folder);
}

void ProjectSettingsSheetView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once, for instance after being hidden; only the first show
    // starts the loading.
    if (!m_shown) {
        m_shown = true;
        m_model->loadSettings();
    }
}

void ProjectSettingsSheetView::closeRequested()
{
    // Closing counts as "Done" rather than as a cancel, so the choices are saved. While the model
    // is loading or changing the remote, saveSettings() returns without onDismiss, and the request
    // has no effect.
    m_model->saveSettings();
}

} // namespace corvane
