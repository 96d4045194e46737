/*
 * Shows the quick search palette: a field with filter pills and a clear button above the list of
 * hits. Input only changes the view model; render() then copies the model's state into the
 * widgets, so no handler updates a widget itself. An event filter takes the navigation keys before
 * the field does. A hit leaves through onSelect, whether clicked, chosen with Return or found for
 * a Return that had to wait, and Escape leaves through onDismiss. After each render the widget is
 * resized to what it shows.
 */
#include "ui/windows/QuickSearchView.h"

#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/windows/QuickSearchResultList.h"
#include "ui/windows/QuickSearchViewModel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

using namespace design;

namespace {

constexpr int kHeaderInsetH = 20;
constexpr int kHeaderInsetV = 16;
constexpr int kHeaderSpacing = 12;
constexpr int kPillSpacing = 4;
constexpr qreal kSearchIcon = 24;
constexpr qreal kFieldFont = 24;
constexpr qreal kClearIcon = 16;
constexpr qreal kNoResultsFont = 15;
constexpr int kNoResultsInsetV = 24;
constexpr int kListInsetV = 4;

// The `all` mode leaves the switch for the last return, which also answers a value outside the
// enum.
QString placeholder(SearchFilterMode mode)
{
    switch (mode) {
    case SearchFilterMode::all:
        break;
    case SearchFilterMode::workspaces:
        return QStringLiteral("Search workspaces...");
    case SearchFilterMode::messages:
        return QStringLiteral("Search messages...");
    }
    return QStringLiteral("Search workspaces and messages...");
}

// The field's clear button: the symbol alone.
class ClearButton : public QAbstractButton
{
public:
    explicit ClearButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::ArrowCursor);
        // A click must not take the focus from the field, where typing and the navigation keys go.
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("Clear"));
    }
    QSize sizeHint() const override { return { int(kClearIcon), int(kClearIcon) }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        SymbolIcon::paint(painter, QRectF(rect()), QStringLiteral("xmark.circle.fill"), kClearIcon,
                          DesignColors::of(this).secondary);
    }
};

} // namespace

FilterPill::FilterPill(const QString &icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    // Only the icon is painted, so the label reaches the user as tooltip and accessible name.
    setToolTip(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
}

void FilterPill::setActive(bool active)
{
    // render() sets every pill each time; an unchanged one is not repainted.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void FilterPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    if (m_active) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(path, withAlpha(colors.accent, activeFill));
    }
    SymbolIcon::paint(painter, QRectF(rect()), m_icon, symbolSize,
                      m_active ? colors.accent : colors.secondary);
}

QuickSearchView::QuickSearchView(QuickSearchViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("quickSearchView"));
    setFixedWidth(paletteWidth);
    // Keeps the corners outside the rounded shape that paintEvent() fills see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The layout sets the widget's minimum and maximum size from its content, so the height
    // follows the parts that are visible.
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(kHeaderInsetH, kHeaderInsetV, kHeaderInsetH, kHeaderInsetV);
    header->setSpacing(kHeaderSpacing);
    m_icon = new QLabel(this);
    header->addWidget(m_icon);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("quickSearchField"));
    m_field->setFrame(false);
    design::followDesignFont(m_field, kFieldFont, QFont::Light, false);
    header->addWidget(m_field, 1);
    auto *pills = new QHBoxLayout;
    pills->setSpacing(kPillSpacing);
    // The order must match the values of SearchFilterMode: render() marks pill i as active when
    // the mode's number is i.
    const struct {
        const char *icon;
        const char *label;
        SearchFilterMode mode;
    } filters[] = {
        { "line.3.horizontal.decrease.circle", "All", SearchFilterMode::all },
        { "square.stack", "Workspaces", SearchFilterMode::workspaces },
        { "text.quote", "Messages", SearchFilterMode::messages },
    };
    for (const auto &filter : filters) {
        auto *pill
            = new FilterPill(QString::fromLatin1(filter.icon), QString::fromLatin1(filter.label), this);
        // Copied for the lambda, which outlives the local `filters` table.
        const SearchFilterMode mode = filter.mode;
        connect(pill, &QAbstractButton::clicked, this, [this, mode] {
            // The active filter searches again; another one is set, which searches too.
            if (m_viewModel->filterMode() == mode)
                m_viewModel->performSearch();
            else
                m_viewModel->setFilterMode(mode);
        });
        m_pills << pill;
        pills->addWidget(pill);
    }
    header->addLayout(pills);
    m_clear = new ClearButton(this);
    m_clear->setObjectName(QStringLiteral("clearButton"));
    header->addWidget(m_clear);
    column->addLayout(header);

    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    column->addWidget(m_divider);
    m_noResults = new QLabel(QStringLiteral("No results"), this);
    m_noResults->setAlignment(Qt::AlignCenter);
    column->addWidget(m_noResults);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("quickSearchList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The delegate paints the selection from the model's SelectedRole, so the view must not keep
    // one of its own.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setContentsMargins(0, kListInsetV, 0, kListInsetV);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_listModel = new QuickSearchResultModel(m_list);
    m_delegate = new QuickSearchDelegate(m_listModel, &Clock::system(), m_list);
    m_delegate->setRowWidth(paletteWidth);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(m_delegate);
    column->addWidget(m_list);

    // textEdited reports the user's typing only. The setText() in render() does not raise it, so
    // the model's text is not sent back to the model.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_viewModel->setSearchText(text); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_viewModel->setSearchText(QString()); });
    connect(m_list, &QListView::clicked, this, &QuickSearchView::chooseRow);
    // A Return pressed before the hits were there ends in the same signal as a direct choice.
    connect(m_viewModel, &QuickSearchViewModel::pendingChoiceFound, this, &QuickSearchView::onSelect);
    // The keys act while the field has the focus, before it sees them.
    m_field->installEventFilter(this);
    installEventFilter(this);

    // Comes last because render() touches the widgets and the list model made above.
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

QuickSearchView::~QuickSearchView() = default;

void QuickSearchView::focusSearch()
{
    m_field->setFocus(Qt::OtherFocusReason);
}

QSize QuickSearchView::sizeHint() const
{
    return { paletteWidth, layout()->sizeHint().height() };
}

// A click on a heading gives -1 and does nothing. The hit is taken from the view model's present
// results, so the index is checked against those and not against the rows on screen.
void QuickSearchView::chooseRow(const QModelIndex &index)
{
    const int resultIndex = index.data(QuickSearchResultModel::ResultIndexRole).toInt();
    if (resultIndex < 0 || resultIndex >= int(m_viewModel->results().size()))
        return;
    emit onSelect(m_viewModel->results()[size_t(resultIndex)]);
}

bool QuickSearchView::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
        m_viewModel->moveSelectionUp();
        return true;
    case Qt::Key_Down:
        m_viewModel->moveSelectionDown();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only the hits of what the field says now: an older query's would open the wrong thing.
        // Until they come, the Return waits for them.
        if (!m_viewModel->resultsAreCurrent()) {
            m_viewModel->chooseFirstHitWhenSearched();
            return true;
        }
        // Without a selected hit the key is still consumed, but nothing is emitted.
        if (const auto result = m_viewModel->selectedResult())
            emit onSelect(*result);
        return true;
    case Qt::Key_Escape:
        // The waiting Return is dropped before the palette is dismissed, so that its hit is not
        // opened afterwards.
        m_viewModel->cancelPendingChoice();
        emit onDismiss();
        return true;
    case Qt::Key_Tab:
        m_viewModel->cycleFilterMode();
        return true;
    default:
        return false;
    }
}

bool QuickSearchView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys with Shift, Ctrl, Alt or Meta go on to the field, so Shift+Up or Ctrl+Return does
        // nothing special here. The keypad flag is let through because the keypad's Enter carries
        // it.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return QWidget::eventFilter(watched, event);
        const int code = key->key();
        // These have to be the keys that handleKey() knows: one added only there would never reach
        // it. Tab is caught here before QWidget uses it to move the focus.
        const bool ours = code == Qt::Key_Up || code == Qt::Key_Down || code == Qt::Key_Return
            || code == Qt::Key_Enter || code == Qt::Key_Escape || code == Qt::Key_Tab;
        if (!ours)
            return QWidget::eventFilter(watched, event);
        if (event->type() == QEvent::ShortcutOverride) {
            // Claimed here so that no window shortcut takes it first.
            event->accept();
            // Nothing is done yet: the KeyPress that follows carries out the action, so it happens
            // once.
            return true;
        }
        return handleKey(code);
    }
    return QWidget::eventFilter(watched, event);
}

void QuickSearchView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(path,
                     VisualEffectBackground::fillColor(VisualEffectBackground::Material::popover, palette()));
}

void QuickSearchView::render()
{
    const DesignColors colors = DesignColors::of(this);
    const QuickSearchViewModel &model = *m_viewModel;
    const QString &text = model.searchText();
    // setText() moves the cursor to the end, so it is called only for a real difference; otherwise
    // typing in the middle of the text would throw the cursor out.
    if (m_field->text() != text)
        m_field->setText(text);
    m_field->setPlaceholderText(placeholder(model.filterMode()));
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    m_icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("magnifyingglass"), kSearchIcon, colors.secondary,
                                         devicePixelRatioF()));
    for (int i = 0; i < m_pills.size(); ++i)
        m_pills[i]->setActive(int(model.filterMode()) == i);
    m_clear->setVisible(!text.isEmpty());

    const auto &results = model.results();
    // Resetting the model makes the list start afresh, so it is done only for a change. The query
    // counts too, as the bold match depends on it even when the hits are the same. m_populated
    // forces the first fill.
    if (!m_populated || results != m_shownResults || text != m_shownQuery) {
        m_populated = true;
        m_shownResults = results;
        m_shownQuery = text;
        m_listModel->setResults(results, text);
    }
    const int selected = model.selectedIndex();
    // Must follow setResults(), because the index is looked up in the new rows.
    m_listModel->setSelectedIndex(selected);

    const bool empty = results.empty();
    // Older hits may stay in the list during a search, with "Searching…" shown above them. A text
    // of blanks alone does not count as a search and, without hits, shows "No results".
    const bool searching = !model.resultsAreCurrent() && !text.trimmed().isEmpty();
    m_divider->setVisible(!(empty && text.isEmpty()));
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, separatorLineColor(palette()));
    m_divider->setPalette(line);
    m_noResults->setText(searching ? QStringLiteral("Searching…") : QStringLiteral("No results"));
    m_noResults->setVisible(searching || (empty && !text.isEmpty()));
    design::followDesignFont(m_noResults, kNoResultsFont, QFont::Normal, false);
    m_noResults->setFixedHeight(m_noResults->fontMetrics().height() + 2 * kNoResultsInsetV);
    QPalette noResults = m_noResults->palette();
    noResults.setColor(QPalette::WindowText, colors.secondary);
    m_noResults->setPalette(noResults);
    m_list->setVisible(!empty);
    if (!empty) {
        // Adds up row heights only until the limit is reached, so a long list is not measured to
        // its end. Three rows of 58 pixels give 8 + 174 = 182, if that is below listMaxHeight.
        int height = 2 * kListInsetV;
        for (int row = 0; row < m_listModel->rowCount() && height < listMaxHeight; ++row)
            height += m_delegate->sizeHint(QStyleOptionViewItem(), m_listModel->index(row)).height();
        m_list->setFixedHeight(std::min(height, listMaxHeight));
        const int row = m_listModel->rowOfResult(selected);
        if (row >= 0)
            m_list->scrollTo(m_listModel->index(row), QAbstractItemView::PositionAtCenter);
    }
    // The panel takes the height of what is shown now.
    layout()->activate();
    // adjustSize() goes by sizeHint(), which asks the layout; the layout had to be activated first
    // to count the visibility and heights set above.
    adjustSize();
}

} // namespace corvane
