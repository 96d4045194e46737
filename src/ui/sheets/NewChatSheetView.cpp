/*
 * Shows the sheet for making a new branch or worktree and keeps its widgets in step with a shared
 * NewChatSheetModel. The constructor and the two build functions create the widgets once; their
 * handlers pass user input to the model's setters, and render() copies the model's state back into
 * the widgets. Existing branches travel from the model through a list model to a delegate that
 * paints the rows, with the pick carried as a check state. The branch listing is requested at the
 * first show. Create, Cancel and a close request go to the model, whose signals carry the outcome
 * onward.
 */
#include "ui/sheets/NewChatSheetView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/SegmentedPicker.h"
#include "ui/sheets/SheetStyle.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using namespace sheets;

namespace {

constexpr int kRowPaddingV = 4;
constexpr int kRowPaddingH = 8;
constexpr int kRowSpacing = 6;
constexpr int kRowIconFrame = 16;
constexpr int kListPaddingV = 4;
// These two are base sizes: the icon goes through DesignScale::scaled() and the text through
// designFont() where they are used, while the paddings and spacing above are applied as plain
// pixels.
constexpr qreal kRowIcon = 12;
constexpr qreal kRowText = 13;

// The rounded outline around the branch list.
class ListFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        // The border opacity is multiplied by the colour's own alpha, so an already translucent
        // secondary colour gives a fainter line: an alpha of 0.5 halves the opacity.
        painter.setPen(QPen(withAlpha(colors.secondary, Opacity::listBorder * colors.secondary.alphaF()), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-pixel pen straddles its path, so the path is moved in by half a pixel. At width 100
        // it runs from 0.5 to 99.5 and the stroke fills 0–1 and 99–100; on the bare rect, half of
        // it would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metric::smallRadius,
                                Metric::smallRadius);
    }
};

// A subclass is needed because setViewportMargins() is protected. The margins lie outside the
// viewport, so the gap above and below the rows stays in place while they scroll.
class BranchListView : public QListView
{
public:
    explicit BranchListView(QWidget *parent)
        : QListView(parent)
    {
        setViewportMargins(0, kListPaddingV, 0, kListPaddingV);
    }
};

class BranchRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height is the taller of text and icon plus both paddings: a 16-pixel font and a 12-pixel
    // icon give 16 + 2 * 4 = 24. It must not depend on the index, because the list is set to
    // uniform item sizes. The width is nominal, since the view stretches rows to its viewport.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const QFontMetrics metrics(designFont(kRowText, QFont::Medium));
        return { 100, std::max(metrics.height(), int(DesignScale::scaled(kRowIcon))) + 2 * kRowPaddingV };
    }

    // Paints the whole row without calling the base class, so no style checkbox or selection
    // highlight appears. It relies on the roles that NewChatBranchListModel::data() serves: the
    // name, the remote flag under UserRole and the pick under CheckStateRole.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QWidget *>(option.widget);
        const DesignColors colors = DesignColors::of(view);
        // The pick is read from the model and not from option.state, because the view runs with
        // NoSelection and never marks a row as selected.
        const bool selected = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const bool remote = index.data(Qt::UserRole).toBool();
        // The view uses one painter for successive rows, so the pen, font and render hint set here
        // must be undone before returning.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected)
            painter->fillRect(option.rect, withAlpha(colors.accent, Opacity::selectionTint));
        const QRect content = option.rect.adjusted(kRowPaddingH, kRowPaddingV, -kRowPaddingH, -kRowPaddingV);
        const QRectF iconRect(content.left(), content.top(), kRowIconFrame, content.height());
        SymbolIcon::paint(*painter, iconRect,
                          remote ? QStringLiteral("cloud") : QStringLiteral("arrow.triangle.branch"),
                          DesignScale::scaled(kRowIcon), colors.secondary);
        // Right limit of the text; the checkmark of a picked row moves it left so that a long name
        // is cut before reaching the mark.
        int right = content.right();
        if (selected) {
            const qreal check = DesignScale::scaled(kRowIcon);
            const QRectF checkRect(content.right() - check, content.top(), check, content.height());
            SymbolIcon::paint(*painter, checkRect, QStringLiteral("checkmark"), check, colors.blue);
            right = int(checkRect.left()) - kRowSpacing;
        }
        // The same font must serve the painter and the elision below; measuring with another
        // weight could cut the name too early or let it overrun.
        const QFont font = designFont(kRowText, selected ? QFont::Medium : QFont::Normal);
        painter->setFont(font);
        painter->setPen(colors.primary);
        // For a row 200 wide starting at 0, content spans 8 to 191 and the icon ends at 24, so
        // text starts at 30 with width 191 - 24 - 6 = 161. With a 12-pixel checkmark the limit
        // becomes 179 - 6 = 173 and the width 143.
        const QRect textRect(int(iconRect.right()) + kRowSpacing, content.top(),
                             right - int(iconRect.right()) - kRowSpacing, content.height());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
        painter->restore();
    }
};

} // namespace

// The chooser's rows: the filtered branches, and which of them is picked. (Its name is its own:
// the source-control sheet has another branch list model in the same namespace.)
class NewChatBranchListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // render() hands over the list on each run, so an equal list returns early; a reset would make
    // the view drop its current index and lay out its rows again. The picked id is held apart from
    // the rows and survives the reset.
    void setBranches(const QList<GitBranch> &branches)
    {
        if (branches == m_branches)
            return;
        beginResetModel();
        m_branches = branches;
        endResetModel();
    }
    void setSelectedId(const QString &id)
    {
        if (id == m_selectedId)
            return;
        m_selectedId = id;
        // Both the old and the new pick need repainting, and announcing the full range saves
        // looking up their rows: five branches report rows 0 to 4. An empty list has no valid
        // index to report.
        if (!m_branches.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_branches.size()) - 1), { Qt::CheckStateRole });
    }
    // The row must lie within the list, as at() checks it only by a debug assertion. The reference
    // points into m_branches, so a later setBranches() can invalidate it.
    const GitBranch &branchAt(int row) const { return m_branches.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list: rows have no children, so a valid parent yields 0.
        return parent.isValid() ? 0 : int(m_branches.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_branches.size())
            return {};
        const GitBranch &branch = m_branches.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return branch.name;
        case Qt::UserRole:
            return branch.isRemote;
        case Qt::CheckStateRole:
            return branch.id == m_selectedId ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
        }
    }

private:
    QList<GitBranch> m_branches;
    QString m_selectedId;
};

NewChatSheetView::NewChatSheetView(std::shared_ptr<NewChatSheetModel> model, QWidget *parent)
    : SheetDialog(parent)
    , m_model(std::move(model))
{
    // The parameter was moved into m_model and is now empty, so the constructor body must go
    // through the member.
    setWindowTitle(m_model->title());
    setFixedWidth(Metric::newChatWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Metric::sheetPadding, Metric::sheetPadding, Metric::sheetPadding,
                               Metric::sheetPadding);
    layout->setSpacing(Metric::sheetSpacing);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    m_title = new QLabel(m_model->title(), this);
    layout->addWidget(m_title);

    // Segment order is a contract: position 0 means a new branch and 1 an existing one, both in
    // the handler below and in render().
    m_sourcePicker = new SegmentedPicker({ NewChatSheetModel::rawValue(NewChatSheetModel::WorktreeSource::newBranch),
                                           NewChatSheetModel::rawValue(NewChatSheetModel::WorktreeSource::existing) },
                                         this);
    m_sourcePicker->setAccessibleName(QStringLiteral("Source"));
    layout->addWidget(m_sourcePicker);
    connect(m_sourcePicker, &SegmentedPicker::activated, this, [this](int index) {
        m_model->setWorktreeSource(index == 0 ? NewChatSheetModel::WorktreeSource::newBranch
                                              : NewChatSheetModel::WorktreeSource::existing);
    });

    // Both blocks are built up front and render() shows exactly one of them, so text typed in one
    // survives a switch to the other.
    layout->addWidget(buildChooser());
    layout->addWidget(buildFields());

    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a QDialog are auto-default and would take over Enter when focused. Turning
    // that off here leaves Enter with Create.
    m_cancel->setAutoDefault(false);
    m_create = new QPushButton(QStringLiteral("Create"), this);
    m_create->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model->cancel(); });
    connect(m_create, &QPushButton::clicked, this, [this] { m_model->createChat(); });

    // The model can outlive the sheet while a procedure runs. With this as the receiver, Qt cuts
    // both connections when the sheet is destroyed, so a late signal cannot reach a dead object.
    connect(m_model.get(), &NewChatSheetModel::onCreateChat, this, &NewChatSheetView::onCreateChat);
    connect(m_model.get(), &NewChatSheetModel::onCancel, this, &NewChatSheetView::onCancel);

    // Must come after the widgets are built, because render() dereferences them without null
    // checks.
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
    m_nameField->setFocus();
}

NewChatSheetView::~NewChatSheetView() = default;

QWidget *NewChatSheetView::buildChooser()
{
    m_chooser = new QWidget(this);
    auto *column = new QVBoxLayout(m_chooser);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_tabPicker = new SegmentedPicker({ displayName(BranchTab::local), displayName(BranchTab::remote) }, m_chooser);
    m_tabPicker->setAccessibleName(QStringLiteral("Branches"));
    column->addWidget(m_tabPicker);
    connect(m_tabPicker, &SegmentedPicker::activated, this,
            [this](int index) { m_model->setSelectedBranchTab(index == 0 ? BranchTab::local : BranchTab::remote); });

    m_searchField = new QLineEdit(m_chooser);
    m_searchField->setPlaceholderText(QStringLiteral("Search branches..."));
    m_searchField->setClearButtonEnabled(false);
    column->addWidget(m_searchField);
    // textEdited fires for the user's typing but not for setText(), so the text that render()
    // writes is not sent back to the model. The name field relies on the same.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setBranchSearchText(text); });

    auto *frame = new ListFrame(m_chooser);
    frame->setFixedHeight(Metric::branchListHeight);
    auto *frameLayout = new QVBoxLayout(frame);
    // Keeps the pages off the 1-pixel outline that ListFrame paints, since child widgets draw over
    // their parent.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    // Holds three pages, a spinner, a message and the list; render() chooses between them by
    // widget, so their order carries no meaning.
    m_listStack = new QStackedWidget(frame);
    frameLayout->addWidget(m_listStack);

    auto *spinnerPage = new QWidget(m_listStack);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    m_listSpinner = new ProgressSpinner(16, spinnerPage);
    spinnerLayout->addWidget(m_listSpinner, 0, Qt::AlignCenter);
    m_listStack->addWidget(spinnerPage);

    m_listMessage = new QLabel(m_listStack);
    m_listMessage->setAlignment(Qt::AlignCenter);
    m_listStack->addWidget(m_listMessage);

    m_list = new BranchListView(m_listStack);
    m_list->setFrameShape(QFrame::NoFrame);
    // With the bar always present, the viewport width, and so the point where names are cut, does
    // not shift as the search shortens the list.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the view measure one row for all of them, which holds because the delegate's sizeHint()
    // ignores the index.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setMouseTracking(true);
    // A view owns neither its model nor its delegate, so both get the list as parent to be deleted
    // with it.
    m_listModel = new NewChatBranchListModel(m_list);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new BranchRowDelegate(m_list));
    m_listStack->addWidget(m_list);
    // clicked is emitted for valid indexes only, which meets branchAt()'s precondition. Converting
    // to the optional parameter copies the branch first, so a list reset during the call cannot
    // invalidate it.
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { m_model->setSelectedExistingBranch(m_listModel->branchAt(index.row())); });
    column->addWidget(frame);
    return m_chooser;
}

QWidget *NewChatSheetView::buildFields()
{
    m_fields = new QWidget(this);
    auto *row = new QHBoxLayout(m_fields);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto *nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    m_nameLabel = new QLabel(QStringLiteral("Branch Name:"), m_fields);
    m_nameField = new QLineEdit(m_fields);
    m_nameField->setPlaceholderText(QStringLiteral("feature/new-feature"));
    m_nameField->setFixedWidth(Metric::branchFieldWidth);
    nameColumn->addWidget(m_nameLabel);
    nameColumn->addWidget(m_nameField);
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setBranchName(text); });

    auto *baseColumn = new QVBoxLayout;
    baseColumn->setSpacing(4);
    m_baseLabel = new QLabel(QStringLiteral("Based on:"), m_fields);
    m_baseStack = new QStackedWidget(m_fields);
    m_baseStack->setFixedWidth(Metric::basePickerWidth);
    auto *spinnerPage = new QWidget(m_baseStack);
    auto *spinnerLayout = new QHBoxLayout(spinnerPage);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_baseSpinner = new ProgressSpinner(14, spinnerPage);
    spinnerLayout->addWidget(m_baseSpinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    spinnerLayout->addStretch();
    m_baseStack->addWidget(spinnerPage);
    m_basePicker = new QComboBox(m_baseStack);
    m_basePicker->setAccessibleName(QStringLiteral("Based on"));
    m_basePicker->setFixedWidth(Metric::basePickerWidth);
    // Thousands of branches: no measuring of every entry, and a plain list model under the picker.
    m_basePicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_baseNames = new QStringListModel(m_basePicker);
    m_basePicker->setModel(m_baseNames);
    m_baseStack->addWidget(m_basePicker);
    baseColumn->addWidget(m_baseLabel);
    baseColumn->addWidget(m_baseStack);
    // activated reports choices made by the user and not setCurrentIndex(), so the index set by
    // render() does not come back as a new base.
    connect(m_basePicker, &QComboBox::activated, this,
            [this](int index) { m_model->setSelectedBaseBranch(m_basePicker->itemText(index)); });

    // The stretches push both columns to the top, which keeps the two labels level even if the
    // field and the picker differ in height.
    nameColumn->addStretch();
    baseColumn->addStretch();
    row->addLayout(nameColumn);
    row->addLayout(baseColumn);
    row->addStretch();
    return m_fields;
}

// Brings the widgets in line with the model. It runs repeatedly, also while the user types, so
// steps that would disturb a cursor, a list or a choice are taken only when the content differs.
void NewChatSheetView::render()
{
    const NewChatSheetModel &model = *m_model;
    const DesignColors colors = DesignColors::of(this);
    const bool worktree = model.mode() == WorkspaceCreationMode::worktree;
    const bool existing = model.showsExistingChooser();

    m_title->setText(model.title());
    styleLabel(m_title, designFont(16, QFont::DemiBold), colors.primary);

    m_sourcePicker->setVisible(worktree);
    m_sourcePicker->setCurrentIndex(model.worktreeSource() == NewChatSheetModel::WorktreeSource::newBranch ? 0 : 1);
    design::followDesignFont(m_sourcePicker, 12, QFont::Medium);

    m_chooser->setVisible(existing);
    m_fields->setVisible(!existing);
    if (existing) {
        const BranchTab tab = model.selectedBranchTab();
        m_tabPicker->setCurrentIndex(tab == BranchTab::local ? 0 : 1);
        // setText() moves the cursor to the end and drops the selection and undo history. After
        // ordinary typing the texts already match, so editing in the middle of a word is not
        // interrupted.
        if (m_searchField->text() != model.branchSearchText())
            m_searchField->setText(model.branchSearchText());
        design::followDesignFont(m_searchField, 13, QFont::Normal);
        const QList<GitBranch> filtered = model.filteredBranches();
        // The fetch is tested before emptiness, so a running remote fetch shows the spinner
        // whatever the list holds. Otherwise an empty remote tab reads "Loading remote branches…"
        // until a listing has arrived, and "No branches" after that, also when the search matches
        // nothing.
        if (tab == BranchTab::remote && model.isFetchingRemote()) {
            // The stack knows the page, not the spinner inside it, hence parentWidget().
            m_listStack->setCurrentWidget(m_listSpinner->parentWidget());
        } else if (filtered.isEmpty()) {
            m_listMessage->setText(tab == BranchTab::remote && !model.hasLoadedRemote()
                                       ? QStringLiteral("Loading remote branches…")
                                       : QStringLiteral("No branches"));
            styleLabel(m_listMessage, designFont(12, QFont::Normal), colors.secondary);
            m_listStack->setCurrentWidget(m_listMessage);
        } else {
            m_listStack->setCurrentWidget(m_list);
        }
        m_listModel->setBranches(filtered);
        const auto picked = model.selectedExistingBranch();
        m_listModel->setSelectedId(picked ? picked->id : QString());
    } else {
        styleLabel(m_nameLabel, designFont(12, QFont::Medium), colors.primary);
        styleLabel(m_baseLabel, designFont(12, QFont::Medium), colors.primary);
        if (m_nameField->text() != model.branchName())
            m_nameField->setText(model.branchName());
        design::followDesignFont(m_nameField, 13, QFont::Normal);
        const QList<GitBranch> branches = model.branches();
        // An empty list counts as not yet listed, so the spinner stays until branches arrive.
        if (branches.isEmpty()) {
            m_baseStack->setCurrentWidget(m_baseSpinner->parentWidget());
        } else {
            QStringList names;
            for (const GitBranch &branch : branches)
                names << branch.name;
            if (m_baseNames->stringList() != names) {
                // Replacing the strings resets the picker's model and with it the current entry.
                // The blocker silences the picker's own signals during that; the list model's
                // signals still reach the picker, so it sees the new rows.
                const QSignalBlocker blocker(m_basePicker);
                m_baseNames->setStringList(names);
            }
            design::followDesignFont(m_basePicker, 13, QFont::Normal);
            // Set after the names, because the reset above loses the index. With names "dev" and
            // "main" and base "main" this gives 1; a base not in the list gives -1, which leaves
            // the picker without a current entry.
            m_basePicker->setCurrentIndex(int(names.indexOf(model.selectedBaseBranch())));
            m_baseStack->setCurrentWidget(m_basePicker);
        }
    }

    const auto error = model.errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    styleLabel(m_error, designFont(11, QFont::Normal), colors.red);

    m_create->setEnabled(!model.isCreateDisabled());
    m_cancel->setEnabled(!model.isCreating());
    // Comes last, since the chooser, the fields and the error label change the height needed as
    // they appear or hide.
    adjustSize();
}

void NewChatSheetView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events can recur, for instance when a window is restored, so the flag limits the
    // listing request to the first one.
    if (!m_shown) {
        m_shown = true;
        m_model->loadBranches();
    }
}

// Does not close the sheet itself: it takes the same path as the Cancel button, so a close request
// during a creation is ignored as well.
void NewChatSheetView::closeRequested()
{
    m_model->cancel();
}

} // namespace corvane
