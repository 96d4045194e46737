/*
 * Lists a workspace's open pull requests and lets one be picked to connect. The first show starts
 * load, and Retry runs it again: it reads the checked-out branch, fetches the list and looks for a
 * pull request of that branch to suggest. The results go into members, and load and the setters
 * call render, which picks one of four pages, rebuilds the rows and sets the footer from them. A
 * click on a row comes back through setSelectedNumber to render. The panel connects nothing
 * itself; the choice and the cancel leave as signals.
 */
#include "ui/sourcecontrol/ConnectPRPanelView.h"

#include "git/GitService.h"
#include "git/PRService.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/FloatingPanel.h"
#include "ui/design/KestoButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/inspector/InspectorSupport.h"
#include "ui/sourcecontrol/PanelDivider.h"
#include "ui/sourcecontrol/PullRequestStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
namespace S = sourcecontrol::style::Connect;

void ConnectPRListModel::setRows(QList<Row> rows, std::optional<qint64> selectedNumber)
{
    // Rows and selected number change within one reset, so the view cannot paint new rows with an
    // old selection.
    beginResetModel();
    m_rows = std::move(rows);
    m_selectedNumber = selectedNumber;
    endResetModel();
}

int ConnectPRListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has rows under it.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConnectPRListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Headers and the "No matches" row carry their words in text; a pull request row leaves
        // that empty and shows its title.
        return row.kind == Kind::pullRequest ? row.pr.title : row.text;
    case kindRole:
        return int(row.kind);
    case selectedRole:
        // The number identifies the selection, because row positions shift with the search and the
        // suggestion. The kind is checked first, as the other rows hold only a default pull
        // request.
        return row.kind == Kind::pullRequest && m_selectedNumber && *m_selectedNumber == row.pr.number;
    default:
        return {};
    }
}

namespace {

QString numberText(qint64 number)
{
    return QStringLiteral("#") + QString::number(number);
}

// A pull request's state symbol and colour: merged, closed, draft, open.
std::pair<QString, QColor> stateSymbol(const PRSummary &pr, const DesignColors &colors)
{
    // The order decides: GitHub reports a merged pull request as closed too, so the merged test
    // has to come before the closed one.
    if (pr.isMerged)
        return { QStringLiteral("arrow.triangle.merge"), colors.purple };
    if (pr.state == QLatin1String("closed"))
        return { QStringLiteral("xmark.circle"), colors.red };
    // A draft has the same symbol as an open pull request and differs only in its colour.
    if (pr.isDraft)
        return { QStringLiteral("arrow.triangle.pull"), colors.secondary };
    return { QStringLiteral("arrow.triangle.pull"), colors.green };
}

// Draws the four kinds of rows. The heights in sizeHint are built from the same fonts and paddings
// that the paint methods use, so a change on one side needs the same change on the other. It takes
// whole rows from the model and not just roles, which ties it to ConnectPRListModel.
class ConnectPRRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    using Kind = ConnectPRListModel::Kind;

    static Kind kindOf(const QModelIndex &index)
    {
        return Kind(index.data(ConnectPRListModel::kindRole).toInt());
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        switch (kindOf(index)) {
        case Kind::header:
            return { 0,
                     QFontMetrics(designFont(S::sectionFont, QFont::DemiBold, false)).height() + S::sectionTop
                         + S::sectionBottom };
        case Kind::gap:
            return { 0, S::suggestionGap };
        case Kind::noMatches:
            return { 0,
                     QFontMetrics(designFont(S::stateTextFont, QFont::Normal, false)).height()
                         + 2 * S::noMatchesV };
        case Kind::pullRequest:
            break;
        }
        // A pull request row has two text lines. With a padding of 6, line heights of 16 and 14
        // and a line spacing of 2 it is 12 + 16 + 2 + 14 = 44 high.
        const int first = QFontMetrics(designFont(S::rowTitleFont, QFont::Medium, false)).height();
        const int second = QFontMetrics(designFont(S::branchFont, QFont::Normal, false)).height();
        return { 0, 2 * S::rowPaddingV + first + S::rowLineSpacing + second };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const DesignColors colors = DesignColors::of(option.widget);
        // An unchecked cast: the view has to hold a ConnectPRListModel directly, and a proxy model
        // in between would break it.
        const auto *model = static_cast<const ConnectPRListModel *>(index.model());
        const ConnectPRListModel::Row &row = model->rows().at(index.row());
        // Pen, font and hints are put back at the end, because the next row is drawn with the same
        // painter.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        switch (row.kind) {
        case Kind::gap:
            break;
        case Kind::header: {
            painter->setFont(designFont(S::sectionFont, QFont::DemiBold, false));
            painter->setPen(colors.secondary);
            painter->drawText(
                r.adjusted(S::sectionPaddingH, S::sectionTop, -S::sectionPaddingH, -S::sectionBottom),
                Qt::AlignLeft | Qt::AlignVCenter, row.text);
            break;
        }
        case Kind::noMatches: {
            painter->setFont(designFont(S::stateTextFont, QFont::Normal, false));
            painter->setPen(colors.tertiary);
            painter->drawText(r.adjusted(S::noMatchesH, S::noMatchesV, -S::noMatchesH, -S::noMatchesV),
                              Qt::AlignLeft | Qt::AlignVCenter, row.text);
            break;
        }
        case Kind::pullRequest:
            paintPullRequest(painter, r, row.pr, index.data(ConnectPRListModel::selectedRole).toBool(),
                             colors);
            break;
        }
        painter->restore();
    }

    static void paintPullRequest(QPainter *painter, const QRect &r, const PRSummary &pr, bool selected,
                                 const DesignColors &colors)
    {
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(r), S::rowRadius, S::rowRadius);
            painter->fillPath(shape, withAlpha(colors.accent, S::rowSelectedFill));
        }
        const QRect content = r.adjusted(S::rowPaddingH, S::rowPaddingV, -S::rowPaddingH, -S::rowPaddingV);
        const QFont titleFont = designFont(S::rowTitleFont, QFont::Medium, false);
        const QFont numberFont = designFont(S::numberFont, QFont::DemiBold, false, true);
        const QFont branchFont = designFont(S::branchFont, QFont::Normal, false, true);
        const QFont authorFont = designFont(S::branchFont, QFont::Normal, false);
        const int firstHeight = QFontMetrics(titleFont).height();
        const int secondHeight = QFontMetrics(branchFont).height();

        const auto [symbol, tint] = stateSymbol(pr, colors);
        SymbolIcon::paint(*painter, QRectF(content.left(), content.top() + 2, S::stateFrame, firstHeight),
                          symbol, S::rowTitleFont, tint);
        // Both text lines end at this edge. A check mark moves it left: with a content edge at
        // 300, a frame of 16 and a spacing of 8 the text ends at 276.
        int right = content.right();
        if (selected) {
            const QRectF check(content.right() - S::stateFrame, content.top(), S::stateFrame, firstHeight);
            SymbolIcon::paint(*painter, check, QStringLiteral("checkmark"), S::checkSymbol, colors.accent);
            right = int(check.left()) - S::rowSpacing;
        }
        const int left = content.left() + S::stateFrame + S::rowSpacing;
        const int width = right - left;

        // "#N" and the title on the first line.
        QRect line(left, content.top(), width, firstHeight);
        const QString number = numberText(pr.number);
        painter->setFont(numberFont);
        painter->setPen(colors.secondary);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, number);
        // The title starts after the measured number, so "#7" leaves it more room than "#1234".
        const int numberWidth = QFontMetrics(numberFont).horizontalAdvance(number) + S::sectionPaddingH - 2;
        painter->setFont(titleFont);
        painter->setPen(colors.primary);
        // The title alone gives way on this line: it is elided to what the number leaves, while
        // the number is drawn in full.
        const QRect titleRect = line.adjusted(numberWidth, 0, 0, 0);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(titleFont).elidedText(pr.title, Qt::ElideRight, titleRect.width()));

        // Head → base · author on the second line.
        int x = left;
        const int y = content.top() + firstHeight + S::rowLineSpacing;
        // Draws one piece of the second line and moves x past it. A piece is cut at the right
        // edge, but x advances by its full width. With the edge at 200, x at 190 and a text 60
        // wide, 10 are drawn and x passes 250, so the next text gets a width of 0.
        const auto text = [&](const QString &s, const QFont &font, const QColor &color) {
            painter->setFont(font);
            painter->setPen(color);
            const int w = QFontMetrics(font).horizontalAdvance(s);
            painter->drawText(QRect(x, y, std::max(0, std::min(w, right - x)), secondHeight),
                              Qt::AlignLeft | Qt::AlignVCenter, s);
            x += w + S::rowSpacing / 2 + 1;
        };
        text(pr.headBranch, branchFont, colors.secondary);
        SymbolIcon::paint(*painter, QRectF(x, y, S::arrowSymbol + 2, secondHeight),
                          QStringLiteral("arrow.right"), S::arrowSymbol, colors.tertiary);
        // Steps over the symbol with the same gap the text pieces leave behind them.
        x += int(S::arrowSymbol) + 2 + S::rowSpacing / 2 + 1;
        text(pr.baseBranch, branchFont, colors.secondary);
        // The dot belongs to the author and is left out with it.
        if (pr.authorLogin) {
            text(QStringLiteral("\u00b7"), authorFont, colors.tertiary);
            text(*pr.authorLogin, authorFont, colors.secondary);
        }
    }
};

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Names, branches and error texts come from outside; as plain text, angle brackets in them are
    // shown and not read as markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

void setColor(QLabel *l, const QColor &color)
{
    design::useTextTone(l, color);
}

void setSymbol(QLabel *l, const QString &symbol, qreal size, const QColor &color)
{
    design::showSymbolInTone(l, symbol, size, color);
}

// A centred column for the loading, error and empty states.
QWidget *statePage(QWidget *parent, std::initializer_list<QWidget *> items)
{
    // The items come in as children of the panel and move to this page. The stretches above and
    // below hold them in the middle of its height.
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(S::stateSpacing);
    layout->addStretch(1);
    for (QWidget *item : items) {
        item->setParent(page);
        // A wrapped text spans the column and centres its lines: only then does the layout give
        // it the height its lines need at that width (an aligned item gets its one-line hint).
        auto *text = qobject_cast<QLabel *>(item);
        if (text && text->wordWrap())
            layout->addWidget(item);
        else
            layout->addWidget(item, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return page;
}

} // namespace

ConnectPRPanelView::ConnectPRPanelView(store::Ref<Workspace> workspace, QWidget *parent)
    : QWidget(parent)
    , m_workspace(std::move(workspace))
{
    // A worktree was made for its branch; the project's checkout follows whatever git switched to,
    // so its stored branch is not named before git has been asked.
    if (m_workspace && m_workspace->usesWorktree())
        m_branch = m_workspace->gitBranch();
    setObjectName(QStringLiteral("connectPRPanel"));
    setFixedSize(S::width, S::height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(S::headerH, S::headerV, S::headerH, S::headerV);
    header->setSpacing(S::headerSpacing);
    m_symbol = new QLabel(this);
    header->addWidget(m_symbol);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = label(QStringLiteral("Connect Pull Request"), this);
    m_subtitle = label(QString(), this);
    m_subtitle->setObjectName(QStringLiteral("connectSubtitle"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_searchBox = new QWidget(this);
    m_searchBox->setObjectName(QStringLiteral("connectSearchBox"));
    m_searchBox->setFixedWidth(S::searchWidth);
    auto *search = new QHBoxLayout(m_searchBox);
    search->setContentsMargins(S::searchPaddingH, S::searchPaddingV, S::searchPaddingH, S::searchPaddingV);
    search->setSpacing(S::headerSpacing - 4);
    m_searchSymbol = new QLabel(m_searchBox);
    search->addWidget(m_searchSymbol);
    m_searchField = new QLineEdit(m_searchBox);
    m_searchField->setObjectName(QStringLiteral("connectSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    // The field has no frame or background of its own; paintEvent draws the rounded box behind it
    // from the geometry of m_searchBox.
    m_searchField->setFrame(false);
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(m_searchField, &QLineEdit::textChanged, this, &ConnectPRPanelView::setSearchText);
    search->addWidget(m_searchField, 1);
    header->addWidget(m_searchBox);
    layout->addLayout(header);
    layout->addWidget(new PanelDivider(this));

    // The pages go in as loading, error, list and empty. render uses the Content value as the page
    // index, so this order and that enum have to agree.
    m_content = new QStackedWidget(this);
    m_spinner = new ProgressSpinner(S::spinnerSide, this);
    m_loadingText = label(QStringLiteral("Loading pull requests\u2026"), this);
    m_content->addWidget(statePage(m_content, { m_spinner, m_loadingText }));
    m_errorSymbol = new QLabel(this);
    m_errorTitle = label(QStringLiteral("Couldn't load pull requests"), this);
    m_errorText = label(QString(), this);
    m_errorText->setObjectName(QStringLiteral("connectLoadError"));
    m_errorText->setAlignment(Qt::AlignHCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setContentsMargins(S::errorInsetH, 0, S::errorInsetH, 0);
    // Lets the user select the error text to copy it.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_retry = new KestoButton(
        QString(), QStringLiteral("Retry"),
        KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary(), false), this);
    m_retry->setObjectName(QStringLiteral("retry"));
    // The returned task is dropped. A QCoro coroutine starts at once and runs on without it, and
    // load guards itself against the panel going away.
    connect(m_retry, &KestoButton::clicked, this, [this] { load(); });
    m_content->addWidget(statePage(m_content, { m_errorSymbol, m_errorTitle, m_errorText, m_retry }));
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("connectList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Qt's own selection stays off: the marked row comes from m_selectedNumber through the model.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSpacing(0);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_model = new ConnectPRListModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ConnectPRRowDelegate(m_list));
    // Headers, gaps and the "No matches" row can be clicked as well, but only a pull request row
    // changes the selection.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (!index.isValid())
            return;
        // This reference does not outlive the call below, whose render replaces the model's rows.
        // The number is passed by value, and the row is not read again afterwards.
        const ConnectPRListModel::Row &row = m_model->rows().at(index.row());
        if (row.kind == ConnectPRListModel::Kind::pullRequest)
            setSelectedNumber(row.pr.number);
    });
    auto *listPage = new QWidget(m_content);
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(S::listInset, S::listInset, S::listInset, S::listInset);
    // The list was made as a child of the panel and moves to its page here.
    m_list->setParent(listPage);
    listLayout->addWidget(m_list);
    m_content->addWidget(listPage);
    m_emptySymbol = new QLabel(this);
    m_emptyTitle = label(QStringLiteral("No Open Pull Requests"), this);
    m_emptyText = label(QStringLiteral("This repository has no open PRs to connect."), this);
    m_content->addWidget(statePage(m_content, { m_emptySymbol, m_emptyTitle, m_emptyText }));
    layout->addWidget(m_content, 1);
    layout->addWidget(new PanelDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(S::footerH, S::footerV, S::footerH, S::footerV);
    m_willConnect = label(QString(), this);
    m_willConnect->setObjectName(QStringLiteral("willConnect"));
    footer->addWidget(m_willConnect);
    footer->addStretch(1);
    m_cancel = new KestoButton(
        QString(), QStringLiteral("Cancel"),
        KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::secondary(), false), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &KestoButton::clicked, this, &ConnectPRPanelView::cancelRequested);
    footer->addWidget(m_cancel);
    m_connect = new KestoButton(QStringLiteral("link"), QStringLiteral("Connect"),
                                KestoButtonStyle::filled(FilledTone::blue(), false), this);
    m_connect->setObjectName(QStringLiteral("connect"));
    connect(m_connect, &KestoButton::clicked, this, [this] {
        // Resolved again at the press: a selection that no longer resolves connects nothing.
        if (const std::optional<PRSummary> chosen = selectedPR())
            Q_EMIT connectRequested(*chosen);
    });
    footer->addWidget(m_connect);
    layout->addLayout(footer);

    // Both calls reach into the widgets made above, so they come last.
    applyStyle();
    render();
}

ConnectPRPanelView::~ConnectPRPanelView() = default;

void ConnectPRPanelView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loaded once when first shown; Retry loads again.
    if (!m_loadStarted) {
        // setState sets this flag too, so a panel that was given its contents before it is shown
        // does not fetch.
        m_loadStarted = true;
        load();
    }
}

void ConnectPRPanelView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are resolved from the palette at the time of the call, so a new palette needs
    // another pass.
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void ConnectPRPanelView::applyStyle()
{
    const DesignColors colors = DesignColors::of(this);
    setSymbol(m_symbol, QStringLiteral("arrow.triangle.pull"), S::headerSymbol, colors.secondary);
    design::followDesignFont(m_title, S::titleFont, QFont::DemiBold, false);
    design::followDesignFont(m_subtitle, S::subtitleFont, QFont::Normal, false);
    setColor(m_subtitle, colors.secondary);
    setSymbol(m_searchSymbol, QStringLiteral("magnifyingglass"), S::searchSymbol, colors.tertiary);
    design::followDesignFont(m_searchField, S::searchFont, QFont::Normal, false);
    // A transparent base lets the box painted by the panel show through the field.
    QPalette searchPalette = m_searchField->palette();
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    m_searchField->setPalette(searchPalette);
    for (QLabel *l : { m_loadingText, m_errorText, m_emptyText, m_willConnect }) {
        design::followDesignFont(l, S::stateTextFont, QFont::Normal, false);
        setColor(l, colors.secondary);
    }
    for (QLabel *l : { m_errorTitle, m_emptyTitle })
        design::followDesignFont(l, S::stateTitleFont, QFont::Medium, false);
    setSymbol(m_errorSymbol, QStringLiteral("exclamationmark.triangle"), S::stateSymbol, colors.orange);
    setSymbol(m_emptySymbol, QStringLiteral("tray"), S::stateSymbol, colors.tertiary);
    update();
}

void ConnectPRPanelView::paintEvent(QPaintEvent *)
{
    paintPanelSheet(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The search box is a direct child of the panel, so its geometry is already in the panel's
    // coordinates.
    const QRectF box = QRectF(m_searchBox->geometry());
    QPainterPath field;
    field.addRoundedRect(box, S::searchRadius, S::searchRadius);
    painter.fillPath(field, withAlpha(DesignColors::of(this).primary, S::searchFill));
}

QCoro::Task<> ConnectPRPanelView::load()
{
    // The panel may be deleted while the coroutine is suspended. The locals live on in the
    // coroutine, but members may be touched after a co_await only once self has been checked.
    const QPointer<ConnectPRPanelView> self(this);
    m_loadStarted = true;
    const std::optional<QUrl> directory = m_workspace ? m_workspace->workingDirectory() : std::nullopt;
    // Ends without asking git or the service. loadEnded is emitted on this way out too, so whoever
    // waits for it is not left hanging.
    if (!directory) {
        m_loadError = QStringLiteral("Workspace has no working directory.");
        m_isLoading = false;
        render();
        Q_EMIT loadEnded();
        co_return;
    }
    // An earlier list stays in m_prs during a reload; content() tests the loading flag first, so
    // the spinner page covers it.
    m_isLoading = true;
    m_loadError.reset();
    render();
    std::optional<QString> username;
    if (const store::Ref<Project> project = m_workspace->project())
        username = project->githubUsername();
    // The branch checked out now, which a switch made in a terminal changes too.
    auto reading = checkedOutBranch(*directory);
    // Empty when git could not be read or no branch is marked as current; the list is fetched all
    // the same, only without a suggestion.
    const std::optional<QString> branch = co_await std::move(reading);
    if (!self)
        co_return;
    m_branch = branch;
    // Shows the branch in the subtitle while the list is still on its way.
    render();
    PRService service(*directory,
                      m_prAPIEndpoint.isEmpty() ? PRService::defaultAPIEndpoint() : m_prAPIEndpoint);

    QList<PRSummary> list;
    // The handler can run after the panel is gone, so the message waits in a local until self has
    // been checked.
    std::optional<QString> failure;
    try {
        auto request = service.listOpenPullRequests(username);
        list = co_await std::move(request);
    } catch (const std::exception &error) {
        failure = inspector::describe(error);
    }
    if (!self)
        co_return;
    // Without a list no suggestion is looked for. The members keep what an earlier load left, and
    // the error page covers it.
    if (failure) {
        m_loadError = failure;
        m_isLoading = false;
        render();
        Q_EMIT loadEnded();
        co_return;
    }
    std::optional<PRSummary> suggestion;
    if (branch && !branch->isEmpty()) {
        // The first listed pull request whose head is the branch becomes the suggestion, which
        // saves a second request.
        for (const PRSummary &pr : list) {
            if (pr.headBranch == *branch) {
                suggestion = pr;
                break;
            }
        }
        // With the branch "fix/login" and no such head in the list, the service is asked for it by
        // name. What it returns need not be in the list, so selectedPR and listRows treat the
        // suggestion apart from m_prs.
        if (!suggestion) {
            try {
                auto find = service.findPullRequest(*branch, username);
                suggestion = co_await std::move(find);
            } catch (const std::exception &error) {
                // Only a suggestion is lost.
                qInfo().noquote() << QStringLiteral("[ConnectPR] No suggestion: ")
                        + inspector::describe(error);
            }
            if (!self)
                co_return;
        }
    }
    // The results are stored only after the last co_await and in one go, so a render in between
    // cannot mix a new list with an old suggestion.
    m_prs = std::move(list);
    m_suggestion = suggestion;
    // The suggestion is selected in advance, and a choice made before a reload is replaced.
    m_selectedNumber = suggestion ? std::optional<qint64>(suggestion->number) : std::nullopt;
    m_isLoading = false;
    render();
    // Comes after render, so a listener finds the finished state, and no member is used once it
    // has been emitted.
    Q_EMIT loadEnded();
}

void ConnectPRPanelView::setState(QList<PRSummary> prs, std::optional<PRSummary> suggestion, bool isLoading,
                                  std::optional<QString> loadError)
{
    // Counts as the first load, so showing the panel later does not overwrite the given state.
    m_loadStarted = true;
    m_prs = std::move(prs);
    m_suggestion = std::move(suggestion);
    // Reads the member, as the parameter has just been moved from.
    m_selectedNumber = m_suggestion ? std::optional<qint64>(m_suggestion->number) : std::nullopt;
    m_isLoading = isLoading;
    m_loadError = std::move(loadError);
    render();
}

void ConnectPRPanelView::setBranch(std::optional<QString> branch)
{
    // Changes only the name that is shown; the suggestion and the selection stay as they are.
    m_branch = std::move(branch);
    render();
}

void ConnectPRPanelView::setSelectedNumber(std::optional<qint64> number)
{
    // A second click on the selected row ends here and spares the list a reset.
    if (number == m_selectedNumber)
        return;
    m_selectedNumber = number;
    render();
}

void ConnectPRPanelView::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    // Serves the field's signal and direct callers alike. The text is stored before the field is
    // set: the textChanged this causes comes back in here, finds the text equal and returns, so
    // render runs once.
    m_searchText = text;
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    render();
}

ConnectPRPanelView::Content ConnectPRPanelView::content() const
{
    // The order is a ranking: loading hides an old error, and an error hides an old list.
    if (m_isLoading)
        return Content::loading;
    if (m_loadError)
        return Content::error;
    // Tests the unfiltered list, so a search without hits stays on the list page and does not
    // claim that the repository has no open pull requests.
    return m_prs.isEmpty() ? Content::empty : Content::list;
}

QList<PRSummary> ConnectPRPanelView::filterPRs(const QList<PRSummary> &prs,
                                               const std::optional<PRSummary> &suggestion,
                                               const QString &searchText)
{
    // Spaces and tabs only: a line break stays part of the query.
    qsizetype start = 0;
    qsizetype end = searchText.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // start and end enclose the part to keep, with end just past it. A text made only of blanks
    // shrinks to nothing.
    while (start < end && blank(searchText.at(start)))
        ++start;
    while (end > start && blank(searchText.at(end - 1)))
        --end;
    // "  Fix 12" with a tab behind it leaves start at 2 and end at 8, which gives "fix 12". An
    // empty query keeps every pull request but the suggestion.
    const QString query = searchText.mid(start, end - start).toLower();
    QList<PRSummary> kept;
    kept.reserve(prs.size());
    for (const PRSummary &pr : prs) {
        // The suggestion has its own row at the top of the list and would otherwise appear twice.
        if (suggestion && pr.number == suggestion->number)
            continue;
        // One matching field is enough. The number is compared as text, so "12" finds 12, 112 and
        // 1203.
        if (!query.isEmpty() && !QString::number(pr.number).contains(query)
            && !pr.title.toLower().contains(query) && !pr.headBranch.toLower().contains(query)
            && !(pr.authorLogin && pr.authorLogin->toLower().contains(query)))
            continue;
        kept.append(pr);
    }
    return kept;
}

QList<PRSummary> ConnectPRPanelView::filteredPRs() const
{
    return filterPRs(m_prs, m_suggestion, m_searchText);
}

std::optional<PRSummary> ConnectPRPanelView::selectedPR() const
{
    if (!m_selectedNumber)
        return std::nullopt;
    // The suggestion is tried first, since it may come from a separate request and be missing from
    // m_prs.
    if (m_suggestion && m_suggestion->number == *m_selectedNumber)
        return m_suggestion;
    // Searches the whole list and not the filtered one: a selection hidden by the search still
    // resolves and can be connected.
    for (const PRSummary &pr : m_prs) {
        if (pr.number == *m_selectedNumber)
            return pr;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConnectPRPanelView::checkedOutBranch(QUrl directory)
{
    // The directory comes by value and the service is a local, so both stay alive in the coroutine
    // while git runs.
    GitService git(directory);
    QList<GitBranch> branches;
    try {
        auto listing = git.listBranches();
        branches = co_await std::move(listing);
    } catch (const std::exception &error) {
        // No branch to suggest for; the list still loads.
        qInfo().noquote() << QStringLiteral("[ConnectPR] No branch read: ") + inspector::describe(error);
        co_return std::nullopt;
    }
    // The first branch marked as current gives the name; without one the caller gets no value, the
    // same as after a failed read.
    for (const GitBranch &branch : std::as_const(branches))
        if (branch.isCurrent)
            co_return branch.name;
    co_return std::nullopt;
}

QList<ConnectPRListModel::Row> ConnectPRPanelView::listRows() const
{
    using Kind = ConnectPRListModel::Kind;
    // With a suggestion 7, a list of 7, 9 and 12 and no search, the rows are a header, 7, a gap, a
    // header, 9 and 12. A search that fits neither 9 nor 12 leaves the first three, as the
    // suggestion is not filtered.
    QList<ConnectPRListModel::Row> rows;
    const QList<PRSummary> filtered = filteredPRs();
    if (m_suggestion) {
        rows.append({ Kind::header,
                      QStringLiteral("Suggested for ") + m_branch.value_or(QStringLiteral("this branch")),
                      {} });
        rows.append({ Kind::pullRequest, QString(), *m_suggestion });
        rows.append({ Kind::gap, QString(), {} });
    }
    // Either the search fits nothing or the suggestion was the only entry. In the second case a
    // "No matches" row under it would be misleading, so the row is added only without a
    // suggestion.
    if (filtered.isEmpty()) {
        if (!m_suggestion)
            rows.append({ Kind::noMatches, QStringLiteral("No matches"), {} });
        return rows;
    }
    rows.append(
        { Kind::header,
          m_suggestion ? QStringLiteral("All Open Pull Requests") : QStringLiteral("Open Pull Requests"),
          {} });
    for (const PRSummary &pr : filtered)
        rows.append({ Kind::pullRequest, QString(), pr });
    return rows;
}

void ConnectPRPanelView::render()
{
    // Derives the texts, the page, the rows and the button from the members each time. A setter
    // therefore changes its member and calls this, without working out which parts are affected.
    QString subtitle = m_workspace ? m_workspace->name() : QString();
    if (m_branch)
        subtitle += QStringLiteral(" \u00b7 ") + *m_branch;
    m_subtitle->setText(subtitle);

    const Content shown = content();
    m_content->setCurrentIndex(int(shown));
    m_errorText->setText(m_loadError.value_or(QString()));
    // The rows are rebuilt only for the list page; behind the other pages the model keeps its last
    // ones.
    if (shown == Content::list)
        m_model->setRows(listRows(), m_selectedNumber);

    // The footer and the button follow the pull request the number resolves to and not the number
    // alone, so a number that is in neither the list nor the suggestion disables Connect.
    const std::optional<PRSummary> selected = selectedPR();
    m_willConnect->setText(selected ? QStringLiteral("Will connect ") + numberText(selected->number)
                                    : QString());
    m_connect->setEnabled(selected.has_value());
}

} // namespace corvane
