/*
 * Builds the onboarding stage as one row per checklist item, with Continue and a hint below. The
 * view reads the model's items once to create the rows, keyed by item id; after that, either model
 * signal leads to refresh, which hands every row its current item and gate and then recomputes the
 * footer. A row holds no logic about how an item is fixed: it picks one of six status pages and
 * emits actionRequested, which the view turns into performAction for that id. Checks begin with
 * the first show event, not with construction.
 */
#include "ui/onboarding/OnboardingChecklistView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SecondaryText.h"
#include "ui/design/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

using Status = OnboardingChecklistItem::Status;
using Type = OnboardingChecklistItem::Kind::Type;

// The parent owns the returned label. The font is set here, so a caller may measure the label with
// fontMetrics right away, as the row does for its subtitle.
QLabel *label(const QString &text, qreal points, QFont::Weight weight, bool secondary, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    design::followDesignFont(l, points, weight, false);
    if (secondary)
        design::useSecondaryTextColor(l);
    return l;
}

QLabel *symbol(const QString &name, qreal points, const QColor &tint, QWidget *parent)
{
    auto *l = new QLabel(parent);
    design::showSymbolInTone(l, name, points, tint);
    return l;
}

// Makes one page of a row's status stack. `fill` runs before this returns, so the callers' lambdas
// may capture constructor locals by reference. Adding a widget to the layout also reparents it to
// the page, which is why the fills can create their widgets with the stack as parent and still
// have them shown and hidden with the page.
QWidget *page(QWidget *parent, const std::function<void(QHBoxLayout *)> &fill)
{
    auto *w = new QWidget(parent);
    auto *layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    fill(layout);
    return w;
}

// A rounded fill over the primary colour.
class Card : public QWidget
{
public:
    Card(qreal alpha, qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_alpha(alpha)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint instead of being stored with the alpha and radius.
        painter.setBrush(design::withAlpha(design::DesignColors::of(this).primary, m_alpha));
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    qreal m_alpha;
    qreal m_radius;
};

} // namespace

// The text of the button on the action page. Both permissions share one word; a value outside the
// enum gives an empty string.
QString OnboardingChecklistRow::actionTitle(Type kind)
{
    switch (kind) {
    case Type::dependency:
        return QObject::tr("Install");
    case Type::claudeLogin:
        return QObject::tr("Sign In");
    case Type::codexLogin:
        return QObject::tr("Login");
    case Type::permissionNotifications:
    case Type::permissionMicrophone:
        return QObject::tr("Grant");
    }
    return {};
}

QString OnboardingChecklistRow::workingTitle(Type kind)
{
    switch (kind) {
    // Leaves the switch for the last return, so a dependency and a value outside the enum both
    // read as installing.
    case Type::dependency:
        break;
    case Type::claudeLogin:
    case Type::codexLogin:
        return QObject::tr("Signing In…");
    case Type::permissionNotifications:
    case Type::permissionMicrophone:
        return QObject::tr("Checking…");
    }
    return QObject::tr("Installing…");
}

// Creates every page and the log up front, so setItem only switches between them and can use each
// pointer without a null test. No item is known yet: texts stay empty until the first setItem.
OnboardingChecklistRow::OnboardingChecklistRow(QWidget *parent)
    : QWidget(parent)
{
    const design::DesignColors colors = design::DesignColors::of(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *main = new QHBoxLayout;
    main->setContentsMargins(14, 10, 14, 10);
    main->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setFixedWidth(22);
    m_icon->setAlignment(Qt::AlignCenter);
    main->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = label({}, 13, QFont::DemiBold, false, this);
    m_subtitle = label({}, 11, QFont::Normal, true, this);
    m_subtitle->setWordWrap(true);
    // Caps the subtitle at two wrapped lines: with a line spacing of 14 pixels that is 28. This
    // has to follow label(), which sets the font being measured. Longer text is cut off, and
    // setItem puts the whole of it in the tooltip.
    m_subtitle->setMaximumHeight(2 * m_subtitle->fontMetrics().lineSpacing());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    main->addLayout(texts, 1);
    main->addSpacing(8);

    m_status = new QStackedWidget(this);
    m_progressPage
        = page(m_status, [this](QHBoxLayout *l) { l->addWidget(new design::ProgressSpinner(16, m_status)); });
    m_okPage = page(m_status, [&](QHBoxLayout *l) {
        l->addWidget(symbol(QStringLiteral("checkmark.circle.fill"), 16, colors.green, m_status));
    });
    m_requiresPage = page(m_status, [this](QHBoxLayout *l) {
        m_requires = label({}, 11, QFont::Normal, true, m_status);
        l->addWidget(m_requires);
    });
    m_actionPage = page(m_status, [&](QHBoxLayout *l) {
        l->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 14, colors.orange, m_status));
        m_action = new QPushButton(m_status);
        m_action->setObjectName(QStringLiteral("checklistAction"));
        connect(m_action, &QPushButton::clicked, this, &OnboardingChecklistRow::actionRequested);
        l->addWidget(m_action);
    });
    // The starting text is only a placeholder; setItem replaces it with the working title of the
    // item's kind.
    m_installingPage = page(m_status, [this](QHBoxLayout *l) {
        l->addWidget(new design::ProgressSpinner(16, m_status));
        m_working = label(tr("Installing…"), 11, QFont::Normal, true, m_status);
        l->addWidget(m_working);
    });
    m_failedPage = page(m_status, [&](QHBoxLayout *l) {
        m_logToggle = new QPushButton(m_status);
        m_logToggle->setObjectName(QStringLiteral("checklistLogToggle"));
        m_logToggle->setFlat(true);
        m_logToggle->setIcon(design::SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), 16, colors.red));
        m_logToggle->setIconSize(QSize(16, 16));
        // Flips whatever state is current at the click, so an automatic opening by setItem is
        // closed by the first click.
        connect(m_logToggle, &QPushButton::clicked, this, [this] { setFailureExpanded(!m_expanded); });
        l->addWidget(m_logToggle);
        m_retry = new QPushButton(tr("Retry"), m_status);
        m_retry->setObjectName(QStringLiteral("checklistRetry"));
        // Retry emits the same signal as the action button: trying again is simply running the
        // item's action once more.
        connect(m_retry, &QPushButton::clicked, this, &OnboardingChecklistRow::actionRequested);
        l->addWidget(m_retry);
    });
    // The first page added becomes the current one, so a row that has not been given an item shows
    // progress, and statusArea says so too.
    for (QWidget *w :
         { m_progressPage, m_okPage, m_requiresPage, m_actionPage, m_installingPage, m_failedPage })
        m_status->addWidget(w);
    // The stack's size hint covers its largest page, not just the visible one. Maximum stops it
    // from growing past that hint, so spare width goes to the texts, which have the stretch of 1.
    m_status->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    main->addWidget(m_status, 0, Qt::AlignVCenter);
    column->addLayout(main);

    m_logFrame = new Card(design::Alpha::hoverFill / 2, 4, this);
    auto *logLayout = new QVBoxLayout(m_logFrame);
    logLayout->setContentsMargins(8, 8, 8, 8);
    m_log = new QPlainTextEdit(m_logFrame);
    m_log->setObjectName(QStringLiteral("checklistFailureLog"));
    m_log->setReadOnly(true);
    m_log->setFrameShape(QFrame::NoFrame);
    design::followDesignFont(m_log, 10, QFont::Normal, false, true);
    m_log->viewport()->setAutoFillBackground(false);
    design::useSecondaryTextColor(m_log);
    // The frame's layout adds 8 pixels above and 8 below, so 104 for the text keeps the whole
    // frame within 120. A longer log scrolls.
    m_log->setMaximumHeight(120 - 16);
    logLayout->addWidget(m_log);
    auto *logHolder = new QHBoxLayout;
    logHolder->setContentsMargins(14, 0, 14, 10);
    logHolder->addWidget(m_logFrame);
    column->addLayout(logHolder);
    // A layout whose only widget is hidden takes no space, margins included, so a row without an
    // open log ends right below its main line.
    m_logFrame->hide();
}

// Shows `item` in the row and may be called as often as the model changes. `isBusy` disables the
// buttons, `isGated` means that the item this one depends on is not ok, and the title names that
// item for the "Requires" text.
void OnboardingChecklistRow::setItem(const OnboardingChecklistItem &item, bool isBusy, bool isGated,
                                     const std::optional<QString> &gatingDependencyTitle)
{
    // An action the user just started that failed shows why at once, not behind the symbol.
    if (m_item.id == item.id && m_item.status.is(Status::Case::installing)
        && item.status.is(Status::Case::failed) && !item.failureLog.isEmpty())
        m_expanded = true;
    // Must come after the test above, which needs the previous status to recognise the step from
    // installing to failed. A repeated call with the same failed item no longer matches, so a log
    // the user has closed stays closed.
    m_item = item;
    m_working->setText(workingTitle(item.kind.type));
    design::showSymbol(m_icon, item.iconSymbol, 16, [](const design::DesignColors &colors) { return colors.secondary; });
    m_title->setText(item.title);
    m_subtitle->setText(item.subtitle);
    m_subtitle->setToolTip(item.subtitle);
    switch (item.status.value) {
    case Status::Case::unknown:
    case Status::Case::checking:
        m_status->setCurrentWidget(m_progressPage);
        break;
    case Status::Case::ok:
        m_status->setCurrentWidget(m_okPage);
        break;
    case Status::Case::missing:
        // A gate replaces the button only while the item is missing: a dependency titled "Tool"
        // gives "Requires Tool" and nothing to click. An item that is ok or installing keeps its
        // own page even if its dependency is not ok.
        if (isGated && gatingDependencyTitle) {
            m_requires->setText(tr("Requires %1").arg(*gatingDependencyTitle));
            m_status->setCurrentWidget(m_requiresPage);
        } else {
            m_action->setText(actionTitle(item.kind.type));
            m_action->setEnabled(!isBusy);
            m_status->setCurrentWidget(m_actionPage);
        }
        break;
    case Status::Case::installing:
        m_status->setCurrentWidget(m_installingPage);
        break;
    case Status::Case::failed:
        // A gated failure keeps its page, so the log can still be opened, but Retry stays disabled
        // until the dependency is ok.
        m_retry->setEnabled(!isBusy && !isGated);
        m_status->setCurrentWidget(m_failedPage);
        break;
    }
    // Runs for every status, since leaving the failed state must also hide an open log.
    refreshLog();
}

// The choice is remembered in any state but has a visible effect only for a failed item with a
// log. It is not reset when the item recovers, so a later failure opens with it.
void OnboardingChecklistRow::setFailureExpanded(bool expanded)
{
    m_expanded = expanded;
    refreshLog();
}

void OnboardingChecklistRow::refreshLog()
{
    m_logToggle->setToolTip(m_expanded ? tr("Hide error log") : tr("Show error log"));
    const bool shown = m_expanded && m_item.status.is(Status::Case::failed) && !m_item.failureLog.isEmpty();
    // Setting the text again would reset the scroll position and selection, and refresh reaches
    // this row whenever any item changes. Equal text is therefore left alone.
    if (shown && m_log->toPlainText() != m_item.failureLog)
        m_log->setPlainText(m_item.failureLog);
    m_logFrame->setVisible(shown);
}

// Read from the page on display rather than from the item, so it reports what the user sees: a
// missing item gives "requires" or "action" depending on its gate.
QString OnboardingChecklistRow::statusArea() const
{
    QWidget *current = m_status->currentWidget();
    if (current == m_okPage)
        return QStringLiteral("ok");
    if (current == m_requiresPage)
        return QStringLiteral("requires");
    if (current == m_actionPage)
        return QStringLiteral("action");
    if (current == m_installingPage)
        return QStringLiteral("installing");
    if (current == m_failedPage)
        return QStringLiteral("failed");
    return QStringLiteral("progress");
}

void OnboardingChecklistRow::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void OnboardingChecklistRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

// Draws only the hover highlight; otherwise the row paints nothing and the card behind it shows
// through.
void OnboardingChecklistRow::paintEvent(QPaintEvent *)
{
    if (!m_hovered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::withAlpha(design::DesignColors::of(this).primary, 0.04));
    // Leaves the open log out of the highlight: its frame plus the 10 pixel margin below it. A row
    // 180 high with a frame of 120 is highlighted over 180 - 130 = 50 pixels.
    const int mainHeight = height() - (m_logFrame->isVisible() ? m_logFrame->height() + 10 : 0);
    painter.drawRoundedRect(QRectF(0, 0, width(), mainHeight), 4, 4);
}

// Takes ownership of the model. `onContinue` may be empty; Continue then does nothing.
OnboardingChecklistView::OnboardingChecklistView(std::unique_ptr<OnboardingChecklistViewModel> model,
                                                 std::function<void()> onContinue, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_onContinue(std::move(onContinue))
{
    setObjectName(QStringLiteral("checklistStage"));
    const design::DesignColors colors = design::DesignColors::of(this);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(0, 32, 0, 20);
    header->setSpacing(8);
    header->addWidget(symbol(QStringLiteral("checklist"), 36, colors.accent, this), 0, Qt::AlignHCenter);
    header->addWidget(label(tr("Get Set Up"), 22, QFont::Bold, false, this), 0, Qt::AlignHCenter);
    QLabel *lead
        = label(tr("Corvane needs a few things before you can get started."), 13, QFont::Normal, true, this);
    lead->setAlignment(Qt::AlignCenter);
    header->addWidget(lead, 0, Qt::AlignHCenter);
    root->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *canvas = new QWidget(scroll);
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(24, 0, 24, 16);
    auto *card = new Card(design::Alpha::cardFill, design::Radius::card, canvas);
    card->setMaximumWidth(560);
    m_list = new QVBoxLayout(card);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    centring->addStretch(1);
    // The card takes nearly all the width until it reaches its maximum of 560; the rest is split
    // evenly by the two stretches. A canvas 1048 wide leaves 1000 inside its margins, so the card
    // gets 560 with 220 on each side.
    centring->addWidget(card, 1000, Qt::AlignTop);
    centring->addStretch(1);
    scroll->setWidget(canvas);
    root->addWidget(scroll, 1);

    // The only place where rows are created. An item whose id is not in the list now would get no
    // row later, because refresh skips ids it does not find in m_rows.
    const std::vector<OnboardingChecklistItem> &items = m_model->items();
    for (size_t i = 0; i < items.size(); ++i) {
        auto *row = new OnboardingChecklistRow(card);
        // Copied so that the click handler below owns its id and does not refer into the model's
        // vector.
        const QString id = items[i].id;
        row->setObjectName(QStringLiteral("checklistRow-") + id);
        connect(row, &OnboardingChecklistRow::actionRequested, this, [this, id] {
            // Not awaited: other rows stay usable while this action runs.
            m_model->performAction(id);
        });
        m_rows.insert(id, row);
        m_list->addWidget(row);
        // Dividers go between rows only, so eight items get seven and the last row has none under
        // it.
        if (i + 1 < items.size()) {
            auto *holder = new QWidget(card);
            auto *line = new QHBoxLayout(holder);
            line->setContentsMargins(14, 0, 14, 0);
            auto *divider = new QWidget(holder);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            design::followPalette(divider, [divider](const design::DesignColors &around) {
                QPalette palette = divider->palette();
                palette.setColor(QPalette::Window, around.separator);
                divider->setPalette(palette);
            });
            line->addWidget(divider);
            m_list->addWidget(holder);
        }
    }

    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(24, 16, 24, 16);
    footer->setSpacing(6);
    m_hint = label(tr("Connect Claude or ChatGPT to continue."), 11, QFont::Normal, true, this);
    m_hint->setObjectName(QStringLiteral("checklistHint"));
    footer->addWidget(m_hint, 0, Qt::AlignHCenter);
    m_continue = new QPushButton(tr("Continue"), this);
    m_continue->setObjectName(QStringLiteral("checklistContinue"));
    m_continue->setMinimumWidth(120);
    m_continue->setDefault(true);
    m_continue->setAutoDefault(true);
    // Asks the model again at the click instead of relying on the enabled state, which is only as
    // recent as the last refresh.
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (canContinue(*m_model) && m_onContinue)
            m_onContinue();
    });
    footer->addWidget(m_continue, 0, Qt::AlignHCenter);
    root->addLayout(footer);

    // Both signals are needed. When an action fails, itemsChanged arrives while the item still
    // counts as the current one, so Retry is disabled; the id change that follows enables it.
    connect(m_model.get(), &OnboardingChecklistViewModel::itemsChanged, this,
            &OnboardingChecklistView::refresh);
    connect(m_model.get(), &OnboardingChecklistViewModel::currentlyInstallingIdChanged, this,
            &OnboardingChecklistView::refresh);
    // Fills the rows for the first time, and must come last because refresh uses the rows, the
    // hint and the Continue button.
    refresh();
}

// Both halves must belong to the same tool: "claude" ok with only "codex-login" ok is not enough.
// An id the model does not have counts as not ok.
bool OnboardingChecklistView::canContinue(const OnboardingChecklistViewModel &model)
{
    const bool claude
        = model.isItemOK(QStringLiteral("claude")) && model.isItemOK(QStringLiteral("claude-login"));
    const bool codex
        = model.isItemOK(QStringLiteral("codex")) && model.isItemOK(QStringLiteral("codex-login"));
    return model.requiredItemsOK() && (claude || codex);
}

// Stays hidden while a required item is still open, so the hint appears only when a tool is the
// one thing left.
bool OnboardingChecklistView::showsHint(const OnboardingChecklistViewModel &model)
{
    return model.requiredItemsOK() && !canContinue(model);
}

void OnboardingChecklistView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown, but start() connects a focus observer on
    // every call, so it must run once. The flag is set first because start() can already emit
    // changes before it returns.
    if (!m_started) {
        m_started = true;
        m_model->start();
    }
}

// Updates everything from the model's present state, so it does not matter which signal came or
// how many were emitted.
void OnboardingChecklistView::refresh()
{
    for (const OnboardingChecklistItem &item : m_model->items())
        if (OnboardingChecklistRow *row = m_rows.value(item.id))
            row->setItem(item, m_model->currentlyInstallingId() == item.id, m_model->isGated(item),
                         m_model->gatingDependencyTitle(item));
    m_hint->setVisible(showsHint(*m_model));
    m_continue->setEnabled(canContinue(*m_model));
}

} // namespace corvane
