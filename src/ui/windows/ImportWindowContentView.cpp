/*
 * Builds the import window's widgets once, then keeps them in step with the view model. The
 * constructor lays out the page and connects user input, which goes to the view model and does not
 * change the list directly. State comes back one way, through render(), which the RenderObserver
 * runs and which writes texts, pages, colours and enabled states from the model's current values.
 * Some labels and lines have no member and are found by object name, so those names tie the
 * building code to render(). Discovery begins with the first show event, not with construction.
 */
#include "ui/windows/ImportWindowContentView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/windows/ImportSessionList.h"
#include "ui/windows/ImportWindowViewModel.h"
#include "ui/windows/WindowStyle.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

using namespace design;

namespace {

constexpr int kEdge = windowstyle::edge;
constexpr int kBarSpacing = 8;
constexpr int kBarPaddingV = 8;
constexpr int kSearchPaddingH = 8;
constexpr int kSearchPaddingV = 5;
constexpr int kSearchSpacing = 4;
constexpr qreal kSearchRadius = 6;
constexpr qreal kSearchIcon = 11;
constexpr qreal kSearchFont = 12;
constexpr qreal kHeaderFont = 13;
constexpr int kErrorPaddingV = 4;
constexpr int kFooterPaddingV = 10;
constexpr qreal kCaptionFont = 10;
constexpr qreal kStateIcon = 28;
constexpr int kStateSpacing = 8;
constexpr int kStatePaddingV = 40;
constexpr qreal kStateTitleFont = 13;
constexpr qreal kStateTextFont = 11;
constexpr int kAgeRefreshMs = 60'000;
// Item data of the "All Models" entry. The picker's handler turns it into an empty filter, and
// render() turns an empty filter back into it to find the entry.
const QString kAllModels = QStringLiteral("__all__");

// A line one pixel high. The object name lets render() find each one and give it the separator
// colour, and the automatic fill is what paints that colour, taken from the palette's Window
// entry.
QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    return line;
}

// The search field's rounded, faintly filled frame.
class SearchFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kSearchRadius, kSearchRadius);
        painter.fillPath(path, DesignColors::of(this).quaternary);
    }
};

} // namespace

// The view model must not be null: its clock is read here and the first render() runs before the
// constructor returns. The view keeps the pointer without taking ownership.
ImportWindowContentView::ImportWindowContentView(ImportWindowViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *title = new QLabel(QStringLiteral("Import Sessions"), this);
    title->setObjectName(QStringLiteral("importTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(headerHeight);
    design::followDesignFont(title, kHeaderFont, QFont::DemiBold, false);
    root->addWidget(title);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(kEdge, kBarPaddingV, kEdge, kBarPaddingV);
    bar->setSpacing(kBarSpacing);
    m_datePicker = new QComboBox(this);
    m_datePicker->setAccessibleName(QStringLiteral("Date"));
    m_datePicker->setFixedWidth(datePickerWidth);
    // Each entry carries its enum value as data, so both the handler and render() go by value and
    // the order of the entries can change freely.
    for (DateFilter filter : allDateFilters())
        m_datePicker->addItem(rawValue(filter), int(filter));
    bar->addWidget(m_datePicker);
    m_modelPicker = new QComboBox(this);
    m_modelPicker->setAccessibleName(QStringLiteral("Model"));
    m_modelPicker->setFixedWidth(modelPickerWidth);
    bar->addWidget(m_modelPicker);
    bar->addStretch();
    auto *searchFrame = new SearchFrame(this);
    searchFrame->setMaximumWidth(searchMaxWidth);
    auto *searchRow = new QHBoxLayout(searchFrame);
    searchRow->setContentsMargins(kSearchPaddingH, kSearchPaddingV, kSearchPaddingH, kSearchPaddingV);
    searchRow->setSpacing(kSearchSpacing);
    auto *searchIcon = new QLabel(searchFrame);
    // There is no member for this label; render() looks it up by this name to set its pixmap.
    searchIcon->setObjectName(QStringLiteral("searchIcon"));
    searchRow->addWidget(searchIcon);
    m_search = new QLineEdit(searchFrame);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search..."));
    design::followDesignFont(m_search, kSearchFont, QFont::Normal, false);
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A see-through base lets the frame's rounded fill show behind the text instead of a square
    // field.
    QPalette transparent = m_search->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(transparent);
    searchRow->addWidget(m_search, 1);
    // The stretch lets the field take spare width, but only up to the maximum set on its frame.
    bar->addWidget(searchFrame, 1);
    root->addLayout(bar);
    root->addWidget(divider(this));

    m_area = new QStackedWidget(this);
    QLabel *loadingText = nullptr;
    m_loadingPage = windowstyle::loadingPage(QStringLiteral("Discovering sessions..."), &loadingText, m_area);
    m_area->addWidget(m_loadingPage);
    m_emptyPage = makeStatePage(
        QStringLiteral("tray"), QStringLiteral("No Sessions Found"),
        QStringLiteral("No importable Claude Code sessions were found for this project."), true);
    m_area->addWidget(m_emptyPage);
    m_noMatchPage = makeStatePage(QStringLiteral("magnifyingglass"), QStringLiteral("No Matching Sessions"),
                                  QStringLiteral("Try adjusting your search or filters."), false);
    m_area->addWidget(m_noMatchPage);
    m_list = new QListView(m_area);
    m_list->setObjectName(QStringLiteral("importSessionList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Selection belongs to the view model and reaches the rows through setSelectedIds(), so the
    // view's own selection stays off.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Title rows and session rows need not be equally high, so the view may not apply one row's
    // size to the rest.
    m_list->setUniformItemSizes(false);
    // Delivers mouse moves with no button held as well.
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_listModel = new ImportSessionListModel(m_list);
    // The delegate is given the clock the view model has at this moment, so a replacement clock
    // has to be set on the view model before this view is built.
    m_delegate = new ImportSessionDelegate(m_listModel, &m_viewModel->clock(), m_list);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(m_delegate);
    m_area->addWidget(m_list);
    root->addWidget(m_area, 1);
    // A click changes only the view model's set of ids; the check mark follows when render()
    // passes that set to the list model.
    connect(m_delegate, &ImportSessionDelegate::toggled, this,
            [this](const QString &id) { m_viewModel->toggleSelection(id); });
    connect(m_delegate, &ImportSessionDelegate::previewRequested, this,
            [this](const ImportableSession &session) { m_viewModel->preview(session); });

    m_errorLine = new QWidget(this);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    {
        auto *row = new QHBoxLayout(m_errorLine);
        row->setContentsMargins(kEdge, kErrorPaddingV, kEdge, kErrorPaddingV);
        m_errorIcon = new QLabel(m_errorLine);
        row->addWidget(m_errorIcon);
        m_errorText = new QLabel(m_errorLine);
        // Shows the message literally, so characters such as "<" in it are not read as markup.
        m_errorText->setTextFormat(Qt::PlainText);
        row->addWidget(m_errorText);
        row->addStretch();
    }
    root->addWidget(m_errorLine);
    root->addWidget(divider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(kEdge, kFooterPaddingV, kEdge, kFooterPaddingV);
    m_selectToggle = new QPushButton(this);
    m_selectToggle->setObjectName(QStringLiteral("selectToggle"));
    footer->addWidget(m_selectToggle);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("sessionCount"));
    footer->addWidget(m_count);
    footer->addStretch();
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("importProgress"));
    footer->addWidget(m_progress);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    footer->addWidget(m_cancel);
    m_import = new QPushButton(this);
    m_import->setObjectName(QStringLiteral("importButton"));
    m_import->setDefault(true);
    footer->addWidget(m_import);
    root->addLayout(footer);

    // This signal also fires when render() sets the text, which is why render() first compares it
    // with the model's.
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_viewModel->setSearchText(text); });
    // Unlike currentIndexChanged, activated fires only for a choice by the user, so the
    // setCurrentIndex() calls in render() do not come back here as new filters.
    connect(m_datePicker, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_viewModel->setDateFilter(DateFilter(m_datePicker->itemData(index).toInt()));
    });
    connect(m_modelPicker, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // The "All Models" tag becomes an empty optional, meaning no filter; another entry's tag
        // is the model name itself.
        const QString tag = m_modelPicker->itemData(index).toString();
        m_viewModel->setModelFilter(tag == kAllModels ? std::nullopt : std::optional<QString>(tag));
    });
    connect(m_selectToggle, &QPushButton::clicked, this, &ImportWindowContentView::pressSelectToggle);
    // Closes the top-level window this view sits in, not just the view.
    connect(m_cancel, &QPushButton::clicked, this, [this] { window()->close(); });
    // importSelected() does not check for a running import itself, so this test is what keeps a
    // second one from starting beside the first.
    connect(m_import, &QPushButton::clicked, this, [this] {
        if (!m_viewModel->selectedIds().isEmpty() && !m_viewModel->isImporting())
            m_viewModel->importSelected();
    });
    // The keys act like their buttons, and not while a button is off.
    const auto addShortcut = [this](const QString &keys, QPushButton *button) {
        auto *shortcut = new QShortcut(QKeySequence(keys), this);
        // Works wherever the focus is within the window, the search field included.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    };
    // Return and the keypad's Enter are different keys to Qt, so each needs its own shortcut.
    addShortcut(QStringLiteral("Ctrl+Return"), m_import);
    addShortcut(QStringLiteral("Ctrl+Enter"), m_import);
    addShortcut(QStringLiteral("Ctrl+Esc"), m_cancel);

    // Keeps the rows' "5 min ago" current while the window is open.
    m_ageRefresh = new QTimer(this);
    m_ageRefresh->setInterval(kAgeRefreshMs);
    // The timer only repaints the visible rows. It does not sort sessions into date groups again;
    // that happens in render().
    connect(m_ageRefresh, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));
    m_ageRefresh->start();

    // Has to stay last: render() uses the widgets made above without checking them for null.
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

ImportWindowContentView::~ImportWindowContentView() = default;

// Builds one icon, title and text page, held in the middle by a stretch above and below. The stack
// must exist already, since it becomes the parent, and the caller adds the page to it. Nothing is
// coloured here: render() styles the labels later, finding them by names that both state pages
// share.
QWidget *ImportWindowContentView::makeStatePage(const QString &symbol, const QString &title,
                                                const QString &text, bool centreLines)
{
    auto *page = new QWidget(m_area);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(kEdge, kStatePaddingV, kEdge, kStatePaddingV);
    column->setSpacing(kStateSpacing);
    column->addStretch();
    auto *icon = new QLabel(page);
    icon->setAlignment(Qt::AlignCenter);
    // Keeps only the symbol's name. render() reads it back and draws the pixmap, because colour
    // and pixel ratio can differ from one render to the next.
    icon->setProperty("symbol", symbol);
    m_stateIcons << icon;
    column->addWidget(icon);
    auto *titleLabel = new QLabel(title, page);
    titleLabel->setObjectName(QStringLiteral("stateTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);
    auto *textLabel = new QLabel(text, page);
    textLabel->setObjectName(QStringLiteral("stateText"));
    textLabel->setWordWrap(true);
    // The conditional binds more loosely than "|", so false gives text centred across the page but
    // starting at the top of its label.
    textLabel->setAlignment(centreLines ? Qt::AlignCenter : Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(textLabel);
    column->addStretch();
    return page;
}

void ImportWindowContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A model that has its list already (the gallery's) is not asked again.
    if (!m_loadStarted && m_viewModel->isLoading()) {
        // Set before the call, so hiding and showing the window while discovery still runs does
        // not start another one.
        m_loadStarted = true;
        m_viewModel->loadSessions();
    }
}

// Makes the same size comparison that picks the button's text in render(), so a press does what
// the label says. The two tests must change together.
void ImportWindowContentView::pressSelectToggle()
{
    if (m_viewModel->selectedIds().size() == m_viewModel->filteredSessions().size())
        m_viewModel->deselectAll();
    else
        m_viewModel->selectAll();
}

// Writes the model's whole state into the widgets and can run any number of times. Setters that
// would disturb the user, such as refilling the model picker or replacing the search text, are
// guarded by a comparison.
void ImportWindowContentView::render()
{
    const DesignColors colors = DesignColors::of(this);
    const ImportWindowViewModel &model = *m_viewModel;

    // Filter bar.
    m_datePicker->setCurrentIndex(m_datePicker->findData(int(model.dateFilter())));
    const QStringList models = model.availableModels();
    QStringList shown;
    // Reads the model names back from the picker. The separator has no data and the first entry
    // has the special tag, so both are skipped and the rest compares directly with the model's
    // list.
    for (int i = 0; i < m_modelPicker->count(); ++i) {
        const QString tag = m_modelPicker->itemData(i).toString();
        if (!tag.isEmpty() && tag != kAllModels)
            shown << tag;
    }
    // The count test matters on the first render without sessions: both lists are empty and
    // therefore equal, yet "All Models" still has to be added.
    if (shown != models || m_modelPicker->count() == 0) {
        m_modelPicker->clear();
        m_modelPicker->addItem(QStringLiteral("All Models"), kAllModels);
        m_modelPicker->insertSeparator(1);
        for (const QString &name : models)
            m_modelPicker->addItem(name, name);
    }
    const std::optional<QString> &modelFilter = model.modelFilter();
    // Comes after the refill, because clear() drops the current entry. A filter that is no longer
    // among the names gives index -1, which shows no entry.
    m_modelPicker->setCurrentIndex(m_modelPicker->findData(modelFilter ? *modelFilter : kAllModels));
    m_modelPicker->setVisible(!models.isEmpty());
    // Setting the text moves the cursor to the end, so doing it on each render would disturb
    // typing in the middle of a search.
    if (m_search->text() != model.searchText())
        m_search->setText(model.searchText());
    const QPixmap glass = SymbolIcon::pixmap(QStringLiteral("magnifyingglass"), kSearchIcon, colors.secondary,
                                             devicePixelRatioF());
    findChild<QLabel *>(QStringLiteral("searchIcon"))->setPixmap(glass);

    // List area.
    const QList<ImportableSession> filtered = model.filteredSessions();
    // The order of the tests matters. Before loading ends the session list may be empty without
    // meaning that none exist, and an empty filtered list means "no match" only if there are
    // sessions at all: 12 sessions and a search that fits none give the no-match page.
    if (model.isLoading()) {
        m_area->setCurrentWidget(m_loadingPage);
    } else if (model.sessions().isEmpty()) {
        m_area->setCurrentWidget(m_emptyPage);
    } else if (filtered.isEmpty()) {
        m_area->setCurrentWidget(m_noMatchPage);
    } else {
        // groupedSessions() applies the filters itself. The rows are updated only on this path, so
        // behind the other pages the list model keeps its former rows.
        m_listModel->setGroups(model.groupedSessions());
        m_area->setCurrentWidget(m_list);
    }
    // Runs for each page and after setGroups(), so freshly built rows also get the current
    // selection.
    m_listModel->setSelectedIds(model.selectedIds());
    for (QLabel *icon : std::as_const(m_stateIcons))
        icon->setPixmap(SymbolIcon::pixmap(icon->property("symbol").toString(), kStateIcon, colors.quaternary,
                                           devicePixelRatioF()));
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("stateTitle")))
        windowstyle::styleLabel(label, designFont(kStateTitleFont, QFont::DemiBold), colors.secondary);
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("stateText")))
        windowstyle::styleLabel(label, designFont(kStateTextFont, QFont::Normal), colors.tertiary);
    windowstyle::styleLabel(findChild<QLabel *>(QStringLiteral("loadingText")),
                            designFont(kCaptionFont, QFont::Normal), colors.secondary);

    for (QWidget *line : findChildren<QWidget *>(QStringLiteral("divider"))) {
        QPalette fill = line->palette();
        // Derived from the view's own palette, since the line's Window colour is the one being
        // overwritten here.
        fill.setColor(QPalette::Window, separatorLineColor(palette()));
        line->setPalette(fill);
    }

    // Error line.
    const std::optional<QString> &error = model.errorMessage();
    // Hides icon and text together when there is no error.
    m_errorLine->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    windowstyle::styleLabel(m_errorText, designFont(kCaptionFont, QFont::Normal), colors.secondary);
    m_errorIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), kCaptionFont,
                                              colors.yellow, devicePixelRatioF()));

    // Footer.
    const int selected = int(model.selectedIds().size());
    m_selectToggle->setVisible(!model.sessions().isEmpty());
    // With 5 sessions shown, 5 selected ids give "Deselect All" and 3 give "Select All".
    m_selectToggle->setText(selected == filtered.size() ? QStringLiteral("Deselect All")
                                                        : QStringLiteral("Select All"));
    // Counts what the filters let through: 12 sessions of which 4 match read "4 session(s)".
    m_count->setText(QStringLiteral("%1 session(s)").arg(filtered.size()));
    windowstyle::styleLabel(m_count, designFont(kCaptionFont, QFont::Normal), colors.secondary);
    const auto &progress = model.importProgress();
    m_progress->setVisible(progress.has_value());
    if (progress)
        m_progress->setText(
            QStringLiteral("Importing %1 of %2...").arg(progress->current).arg(progress->total));
    windowstyle::styleLabel(m_progress, designFont(kCaptionFont, QFont::Normal), colors.secondary);
    // Counts the selected ids without looking at the filters, just as importSelected() picks its
    // sessions.
    m_import->setText(QStringLiteral("Import (%1)").arg(selected));
    // The same condition as in the click handler. The shortcuts test the enabled state, so this
    // also switches the Ctrl+Return and Ctrl+Enter keys off.
    m_import->setEnabled(selected > 0 && !model.isImporting());
}

} // namespace corvane
