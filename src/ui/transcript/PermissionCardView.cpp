/*
 * Draws the card that asks whether a tool may run and, once that is settled, shows the outcome.
 * The message's content type and completion give one of four states, and that state picks the
 * tone, the status text and whether buttons or status are visible. The flow is setMessage, render,
 * then doLayout, with paintEvent filling the tinted card behind the children. Clicks only emit
 * onDeny or onApprove; the card changes its look when a render finds the message in another state.
 */
#include "ui/transcript/PermissionCardView.h"

#include "ui/design/KestoButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/ToolCallRules.h"

namespace corvane::transcript {

namespace {

// The shortcut is set with the button, so each of the three answers has its own action to be
// triggered by key as well as by click.
design::KestoButton *answerButton(const QString &title, design::FilledTone tone, KeyboardShortcutAction action,
                                  QWidget *parent)
{
    auto *button = new design::KestoButton(QString(), title, design::KestoButtonStyle::filled(tone), parent);
    button->setShortcut(action);
    return button;
}

// Text beyond the line limit is cut with an ellipsis at the right, which bounds how tall a long
// tool input can make the card.
TextBlockWidget *cardText(QWidget *parent, int maxLines)
{
    auto *text = new TextBlockWidget(parent);
    text->setMaximumLines(maxLines, Qt::ElideRight);
    return text;
}

} // namespace

PermissionCardView::PermissionCardView(QWidget *parent)
    : RowWidget(parent)
    , m_symbol(new SymbolView(this))
    , m_name(cardText(this, 1))
    , m_request(cardText(this, 1))
    , m_detailText(cardText(this, RowMetrics::permissionDetailLines))
    , m_status(cardText(this, 1))
    , m_deny(answerButton(QStringLiteral("Deny"), design::FilledTone::red(), KeyboardShortcutAction::deny, this))
    , m_allowOnce(answerButton(QStringLiteral("Allow Once"), design::FilledTone::orange(),
                               KeyboardShortcutAction::allowOnce, this))
    , m_allowSession(answerButton(QStringLiteral("Allow Session"), design::FilledTone::green(),
                                  KeyboardShortcutAction::allowForSession, this))
{
    // The same box size is used in doLayout, so the symbol fills exactly the square reserved for
    // it.
    m_symbol->setBoxSize(QSize(RowMetrics::permissionSymbolBox, RowMetrics::permissionSymbolBox));
    m_name->setSelectable(false);
    m_request->setSelectable(false);
    m_status->setSelectable(false);
    connect(m_deny, &QAbstractButton::clicked, this, &PermissionCardView::onDeny);
    // Both approvals share one signal and differ only in the scope it carries: this call or the
    // session.
    connect(m_allowOnce, &QAbstractButton::clicked, this, [this] { Q_EMIT onApprove(PermissionScope::once); });
    connect(m_allowSession, &QAbstractButton::clicked, this, [this] { Q_EMIT onApprove(PermissionScope::session); });
    // Registered once the labels and buttons exist, because render writes to all of them. A run
    // before setMessage ends at its null check.
    observeRender([this] { render(); });
}

// Completion matters only while the type is still permissionRequest: incomplete is pending,
// complete is expired. Of the other types only permissionGranted counts as allowed; the rest fall
// to denied, so callers should pass permission messages only.
PermissionCardView::State PermissionCardView::stateOf(const Message &message)
{
    const MessageContentType kind = message.contentType();
    // A request completed without an answer was never denied: it lost its request.
    if (kind == MessageContentType::permissionRequest)
        return message.isComplete() ? State::expired : State::pending;
    return kind == MessageContentType::permissionGranted ? State::allowed : State::denied;
}

// The lookup is exact and case-sensitive: "Bash" gives the terminal symbol, while "bash" or an
// unlisted tool gives the gear.
QString PermissionCardView::toolIcon(const QString &toolName)
{
    static const QHash<QString, QString> icons {
        { QStringLiteral("Bash"), QStringLiteral("terminal") },
        { QStringLiteral("Read"), QStringLiteral("doc.text") },
        { QStringLiteral("Write"), QStringLiteral("doc.badge.plus") },
        { QStringLiteral("Edit"), QStringLiteral("pencil") },
        { QStringLiteral("Glob"), QStringLiteral("magnifyingglass") },
        { QStringLiteral("Grep"), QStringLiteral("text.magnifyingglass") },
        { QStringLiteral("WebFetch"), QStringLiteral("globe") },
        { QStringLiteral("WebSearch"), QStringLiteral("magnifyingglass.circle") },
        { QStringLiteral("Task"), QStringLiteral("checklist") },
        { QStringLiteral("NotebookEdit"), QStringLiteral("doc.text") },
    };
    return icons.value(toolName, QStringLiteral("gear"));
}

// Fewer tools are listed here than in toolIcon: Read, Glob, Grep and Task have their own symbol
// but take the general sentence with their name put in. Each sentence ends in a colon because the
// detail text follows below it.
QString PermissionCardView::requestText(const QString &toolName)
{
    static const QHash<QString, QString> texts {
        { QStringLiteral("Bash"), QStringLiteral("Claude wants to run a command:") },
        { QStringLiteral("Write"), QStringLiteral("Claude wants to create a file:") },
        { QStringLiteral("Edit"), QStringLiteral("Claude wants to edit a file:") },
        { QStringLiteral("WebFetch"), QStringLiteral("Claude wants to fetch a URL:") },
        { QStringLiteral("WebSearch"), QStringLiteral("Claude wants to search the web:") },
        { QStringLiteral("NotebookEdit"), QStringLiteral("Claude wants to edit a notebook:") },
    };
    return texts.value(toolName, QStringLiteral("Claude wants to use %1:").arg(toolName));
}

void PermissionCardView::setMessage(store::Ref<Message> message)
{
    m_message = std::move(message);
    // The input summary is worked out here and kept, so a render for a new state or palette
    // doesn't derive it again. Input that changes later shows up only after another setMessage.
    m_detail = m_message ? toolInputSummary(*m_message) : QString();
    rerender();
}

// Pending has no text because the buttons stand where the status would be.
QString PermissionCardView::statusText(State state)
{
    switch (state) {
    case State::pending:
        return QString();
    case State::allowed:
        return QStringLiteral("Allowed");
    case State::expired:
        return QStringLiteral("Expired");
    case State::denied:
        break;
    }
    return QStringLiteral("Denied");
}

// Reads m_state, so the state must be set before this is called. Pending takes its orange from the
// widget's present colours, while the other states name a role that is resolved by the caller.
StyleColor PermissionCardView::statusColor() const
{
    switch (m_state) {
    case State::pending:
        return StyleColor::fixed(design::DesignColors::of(this).orange);
    case State::allowed:
        return StyleColor::of(ColorRole::systemGreen);
    case State::expired:
        return StyleColor::of(ColorRole::secondaryLabel);
    case State::denied:
        break;
    }
    return StyleColor::of(ColorRole::systemRed);
}

void PermissionCardView::render()
{
    if (!m_message)
        return;
    // Must come before statusColor, which would otherwise give the tone of the previous state.
    m_state = stateOf(*m_message);
    // A message without a tool name is shown as "Tool", which also leads to the gear symbol and
    // the general request sentence.
    const QString name = m_message->toolName().value_or(QStringLiteral("Tool"));
    const StyleColor color = statusColor();
    const design::DesignColors colors = design::DesignColors::of(this);
    // This has to stay the same tint that paintEvent draws, since the text tones below are made
    // readable against it.
    const QColor fill = design::withAlpha(color.resolve(colors), RowMetrics::permissionFillAlpha);
    // The tone's texts on the card's own tint of it (orange on pale orange) are darkened (or, when
    // dark, lightened) until they read, over either background the card can sit on.
    const auto faded = [&](qreal alpha) {
        // The fading comes first and the readability correction after it, so a low alpha can't
        // undo the correction. The second background starts from the colour the first one left.
        QColor shown = design::scaledAlpha(color.resolve(colors), alpha);
        for (const QColor &behind : { colors.windowBackground, colors.contentBackground })
            shown
                = design::readableOn(shown, design::composited(fill, design::composited(behind, Qt::white)));
        return StyleColor::fixed(shown);
    };
    m_symbol->setSymbol(toolIcon(name), RowMetrics::permissionSymbolFont, color);
    m_name->setText(name, design::designFont(RowMetrics::permissionNameFont, QFont::DemiBold), faded(1.0));
    m_request->setText(requestText(name), design::designFont(RowMetrics::permissionRequestFont, QFont::Normal),
                       faded(RowMetrics::permissionRequestAlpha));
    // doLayout tests the same m_detail, so a hidden detail text leaves no blank space.
    m_detailText->setVisible(!m_detail.isEmpty());
    m_detailText->setText(m_detail, design::designFont(RowMetrics::permissionDetailFont, QFont::Normal, true, true),
                          faded(RowMetrics::permissionDetailAlpha));
    // Buttons and status are never visible together, and doLayout branches on the same state to
    // place whichever is shown.
    const bool pending = m_state == State::pending;
    m_deny->setVisible(pending);
    m_allowOnce->setVisible(pending);
    m_allowSession->setVisible(pending);
    m_status->setVisible(!pending);
    m_status->setText(statusText(m_state),
                      design::designFont(RowMetrics::permissionStatusFont, QFont::Medium), faded(1.0));
    relayout();
}

// Measuring and placing share one pass: y runs down the card in both cases, and apply only decides
// whether geometry is set. Any change to the spacing thus reaches the measured height too.
int PermissionCardView::doLayout(int width, bool apply) const
{
    const int left = RowMetrics::rowInsetH + RowMetrics::permissionPaddingH;
    // The side inset is taken off twice, and the floor of 1 keeps a very narrow card from passing
    // a zero or negative width to the texts.
    const int inner = std::max(1, width - 2 * left);
    const int gap = RowMetrics::permissionSpacing;
    int y = RowMetrics::cardOuterV + RowMetrics::permissionPaddingV;

    // Header: symbol box, tool name, request text on what is left.
    const int box = RowMetrics::permissionSymbolBox;
    // The name is served first and the request gets the rest. With an inner width of 300, a box of
    // 20 and a gap of 8, a 60 wide name leaves the request 300 - 20 - 60 - 16 = 204. A name
    // wanting 280 is held to 272, and the request falls to its floor of 1.
    const int nameWidth = std::min(m_name->naturalWidth(), std::max(1, inner - box - gap));
    const int requestWidth = std::max(1, std::min(m_request->naturalWidth(), inner - box - nameWidth - 2 * gap));
    // The tallest part sets the header height and the others are centred in it: a 16 high name in
    // a 20 high header moves down by 2.
    const int headerHeight = std::max({ box, m_name->heightForWidth(nameWidth), m_request->heightForWidth(requestWidth) });
    if (apply) {
        m_symbol->setGeometry(left, y + (headerHeight - box) / 2, box, box);
        const int nameHeight = m_name->heightForWidth(nameWidth);
        m_name->setGeometry(left + box + gap, y + (headerHeight - nameHeight) / 2, nameWidth, nameHeight);
        const int requestHeight = m_request->heightForWidth(requestWidth);
        m_request->setGeometry(left + box + nameWidth + 2 * gap, y + (headerHeight - requestHeight) / 2, requestWidth,
                               requestHeight);
    }
    y += headerHeight;
    // The gap belongs to the detail, so an empty one adds neither gap nor height.
    if (!m_detail.isEmpty()) {
        y += gap;
        const int height = m_detailText->heightForWidth(inner);
        if (apply)
            m_detailText->setGeometry(left, y, inner, height);
        y += height;
    }
    y += gap;
    if (m_state == State::pending) {
        const QSize deny = m_deny->sizeHint();
        const QSize once = m_allowOnce->sizeHint();
        const QSize session = m_allowSession->sizeHint();
        const int height = std::max({ deny.height(), once.height(), session.height() });
        if (apply) {
            m_deny->setGeometry(left, y + (height - deny.height()) / 2, deny.width(), deny.height());
            // Deny sits at the left edge and the approvals are placed from the right edge inwards.
            // With left 24, inner 300, a session button 100 wide, a spacing of 8 and a once button
            // 80 wide, they start at 224 and 136.
            const int sessionX = left + inner - session.width();
            m_allowSession->setGeometry(sessionX, y + (height - session.height()) / 2, session.width(), session.height());
            m_allowOnce->setGeometry(sessionX - RowMetrics::permissionButtonSpacing - once.width(),
                                     y + (height - once.height()) / 2, once.width(), once.height());
        }
        y += height;
    } else {
        const int height = m_status->heightForWidth(inner);
        if (apply)
            m_status->setGeometry(left, y, inner, height);
        y += height;
    }
    // Adds the same padding and outer margin below that y started with above.
    return y + RowMetrics::permissionPaddingV + RowMetrics::cardOuterV;
}

// The queued call has the card as its context object, so Qt drops it if the card is destroyed
// before it runs.
void PermissionCardView::changeEvent(QEvent *event)
{
    RowWidget::changeEvent(event);
    // The readable tones are worked out for one appearance; the next turn works them out again
    // (not here: a palette change is no place to lay out).
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(
            this, [this] { rerender(); }, Qt::QueuedConnection);
}

void PermissionCardView::paintEvent(QPaintEvent *)
{
    // These are the outer insets that doLayout adds its padding to, which keeps the children
    // inside the fill. The tint is resolved on each paint, whereas the text tones stay as the last
    // render left them.
    const QRect card = rect().adjusted(RowMetrics::rowInsetH, RowMetrics::cardOuterV, -RowMetrics::rowInsetH,
                                       -RowMetrics::cardOuterV);
    paintRoundedFill(this, card, RowMetrics::cardRadius,
                     design::withAlpha(statusColor().resolve(design::DesignColors::of(this)), RowMetrics::permissionFillAlpha));
}

} // namespace corvane::transcript
