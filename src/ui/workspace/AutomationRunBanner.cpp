/*
 * Shows where a workspace's latest automation run stands as a card that is replaced, not updated,
 * when something changes. The constructor's notification handler, the store observation and
 * palette changes go through scheduleRebuild(), which folds several requests into one rebuild() on
 * the next pass of the event loop. rebuild() drops the old card, has buildCard() make the new one
 * and observes the store data read meanwhile. The typed feedback and the open or closed state of
 * its form live in members, since the widgets don't outlast a rebuild. Button handlers look the
 * run up at click time and leave its outcome to AutomationRunActions.
 */
#include "ui/workspace/AutomationRunBanner.h"

#include "model/AutomationRun.h"
#include "model/Workspace.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/workspace/AutomationRunActions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane::design {

namespace {

const QString kRunDidUpdate = QStringLiteral("CorvaneAutomationRunDidUpdate");
// discardRun() stores this as the run's failure reason, and the blocked card shows a stored reason
// as its message.
const QString kDiscardReason = QStringLiteral("Discarded by user from the review banner.");

// A rounded card filled and outlined in its tint.
class BannerCard : public QWidget
{
public:
    BannerCard(const QColor &tint, qreal fillAlpha, qreal borderAlpha, QWidget *parent)
        : QWidget(parent)
        , m_tint(tint)
        , m_fill(fillAlpha)
        , m_border(borderAlpha)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The 1-wide pen is centred on the path, so the path sits half a pixel inside. In a
        // 100-wide card it runs from 0.5 to 99.5 and the stroke fills whole pixels from 0 to 1 and
        // 99 to 100; on the bare rect, half of it would be cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Radius::banner, Radius::banner);
        p.fillPath(path, withAlpha(m_tint, m_fill));
        p.setPen(QPen(withAlpha(m_tint, m_border), 1));
        p.drawPath(path);
    }

private:
    QColor m_tint;
    qreal m_fill;
    qreal m_border;
};

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // A QLabel otherwise guesses the format, and a failure reason that happens to contain tags
    // would be laid out as rich text.
    label->setTextFormat(Qt::PlainText);
    design::useTextTone(label, color);
    return label;
}

// A null run and a run without a verdict both give an empty optional, which equals none of the
// verdicts, so they end at the neutral last text.
QString reviewMessage(const store::Ref<AutomationRun> &run)
{
    const auto verdict = run ? run->reviewVerdict() : std::nullopt;
    if (verdict == ReviewVerdict::approved)
        return QStringLiteral("Reviewer approved the changes. Confirm to finalize the run.");
    if (verdict == ReviewVerdict::needsChanges)
        return QStringLiteral("Reviewer flagged changes. Approve to override or send feedback to iterate.");
    if (verdict == ReviewVerdict::rejected)
        return QStringLiteral("Reviewer rejected the changes. Approve to override or discard the run.");
    return QStringLiteral("The agent finished its run. Approve the result or request changes.");
}

} // namespace

// `actions` is kept as a plain pointer and not deleted here, so it must outlive the banner. It may
// be null, as may the workspace: the handlers then do nothing, and without a workspace no card is
// built.
AutomationRunBanner::AutomationRunBanner(const store::Ref<Workspace> &workspace,
                                         AutomationRunActions *actions, NotificationCenter &center,
                                         QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_actions(actions)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_notificationToken
        = center.addObserver(kRunDidUpdate, this, [this](const QString &, const QVariantMap &info) {
              const QVariant value = info.value(QStringLiteral("workspaceId"));
              // The id must be held as a QUuid. A missing key gives an invalid variant and is
              // ignored, and so is an id sent as a string, even though QVariant could convert it.
              if (value.userType() != qMetaTypeId<QUuid>() || !m_workspace
                  || value.value<QUuid>() != m_workspace->id())
                  return;
              // Counts accepted notifications, not rebuilds: three arriving before the event loop
              // runs raise it by three but cause one rebuild.
              ++m_refreshTick;
              scheduleRebuild();
          });
    // The first card is built directly, so the texts and size hints are right as soon as the
    // constructor returns.
    rebuild();
}

AutomationRunBanner::~AutomationRunBanner() = default;

store::Ref<AutomationRun> AutomationRunBanner::latestRun(const Workspace &workspace)
{
    auto runs = workspace.automationRuns().toVector();
    // The strict comparison treats equal starts as equivalent, as the sort requires. With starts
    // 3, 7, 7 the result is the first of the two 7s in the workspace's own order.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const auto &a, const auto &b) { return a->startedAt() > b->startedAt(); });
    return runs.empty() ? nullptr : runs.front();
}

void AutomationRunBanner::scheduleRebuild()
{
    // Deferred: the change may come from one of the card's own buttons, still on the stack.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // With `this` as context the call is dropped if the banner is destroyed first. A direct
    // rebuild() in the meantime clears the flag but not this timer, so one more rebuild still
    // follows.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void AutomationRunBanner::rebuild()
{
    // Cleared before building, so a change announced during the build can schedule another pass
    // instead of being swallowed.
    m_rebuildPending = false;
    // Must be read before the old card is hidden, because hiding a widget takes the focus from its
    // children.
    const bool fieldHadFocus = m_feedbackField && m_feedbackField->hasFocus();
    if (m_cardWidget) {
        m_layout->removeWidget(m_cardWidget);
        // Deletion waits for the event loop because requestChanges() gets here from a click on a
        // button of this very card. Until then the card would stay visible beside its successor,
        // hence the hide().
        m_cardWidget->hide();
        m_cardWidget->deleteLater();
    }
    // The pointer would become null by itself only once the old field is really deleted. Resetting
    // it now keeps a card without a form from reporting the previous field.
    m_feedbackField = nullptr;

    QWidget *card = nullptr;
    if (m_workspace) {
        // The status is read inside the lambda so that it counts among the tracked reads, along
        // with what buildCard() reads from the run. Reading it beforehand would leave status
        // changes unobserved. The new token replaces the one for the previous card.
        const store::AccessList accesses
            = store::trackAccess([&] { card = buildCard(m_workspace->automationStatus()); });
        m_observation = store::observe(accesses, [this] { scheduleRebuild(); });
    } else {
        m_card = Card::none;
    }
    m_cardWidget = card;
    if (card) {
        m_layout->addWidget(card);
        // Undoes setFixedHeight(0) from a pass without a card; that call pins both minimum and
        // maximum, so both have to be released.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setFixedHeight(0);
    }
    // A rebuild while the user types swaps the field under the cursor. Focus is handed on only if
    // the old field had it, and the cursor goes to the end because a freshly filled field starts
    // at the beginning.
    if (m_feedbackField && fieldHadFocus) {
        m_feedbackField->setFocus();
        m_feedbackField->moveCursor(QTextCursor::End);
    }
    updateGeometry();
}

// Besides returning the card, this sets m_card, m_tint and, for the feedback form, m_feedbackField
// and m_cardWidget. It dereferences m_workspace, so the caller must have checked it. For a status
// without a card it returns null and m_tint keeps its last colour.
QWidget *AutomationRunBanner::buildCard(AutomationRunStatus status)
{
    const DesignColors colors = DesignColors::of(this);
    QString icon;
    QString title;
    QString message;
    // The status belongs to the workspace and the details to the run, so a card can be due while
    // there is no run. Uses of `run` below therefore check it first.
    const auto run = latestRun(*m_workspace);
    switch (status) {
    case AutomationRunStatus::reviewing:
        m_card = Card::reviewing;
        m_tint = colors.purple;
        icon = QStringLiteral("magnifyingglass");
        title = QStringLiteral("Reviewer running");
        message = QStringLiteral("The reviewer subagent is finalizing its verdict.");
        break;
    case AutomationRunStatus::awaitingUserReview:
        m_card = Card::review;
        m_tint = colors.orange;
        icon = QStringLiteral("person.crop.circle.badge.checkmark");
        title = QStringLiteral("Review Required");
        message = reviewMessage(run);
        break;
    case AutomationRunStatus::blocked:
        m_card = Card::status;
        m_tint = colors.orange;
        icon = QStringLiteral("exclamationmark.octagon.fill");
        title = QStringLiteral("Run blocked");
        message = run && run->failureReason() ? *run->failureReason()
                                              : QStringLiteral("The run hit a cap or was cancelled.");
        break;
    case AutomationRunStatus::done:
        m_card = Card::status;
        m_tint = colors.green;
        icon = QStringLiteral("checkmark.seal.fill");
        title = QStringLiteral("Run approved");
        message = QStringLiteral("You approved this run. The workspace is ready for follow-up.");
        break;
    case AutomationRunStatus::failed:
        m_card = Card::status;
        m_tint = colors.red;
        icon = QStringLiteral("xmark.octagon.fill");
        title = QStringLiteral("Run failed");
        message = run && run->failureReason() ? *run->failureReason()
                                              : QStringLiteral("The run failed without a recoverable error.");
        break;
    default:
        m_card = Card::none;
        return nullptr;
    }

    const qreal fill = m_card == Card::review ? Alpha::bannerReviewFill : Alpha::bannerFill;
    const qreal border = m_card == Card::review ? Alpha::bannerReviewBorder
        : m_card == Card::reviewing             ? Alpha::bannerReviewingBorder
                                                : Alpha::bannerBorder;
    auto *card = new BannerCard(m_tint, fill, border, this);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    const QFont titleFont = designFont(Size::bannerTitleFont, QFont::DemiBold);
    const QFont messageFont = designFont(Size::bannerMessageFont, QFont::Normal);
    auto *iconLabel = new QLabel(card);
    // titleText(), messageText() and iterationText() find their labels by object name. If a name
    // changes here and not there, they return an empty string.
    iconLabel->setObjectName(QStringLiteral("bannerIcon"));
    iconLabel->setPixmap(
        SymbolIcon::pixmap(icon, DesignScale::scaled(Size::bannerTitleFont), m_tint, devicePixelRatioF()));
    auto *titleLabel = textLabel(title, titleFont, m_tint, card);
    titleLabel->setObjectName(QStringLiteral("bannerTitle"));
    auto *messageLabel = textLabel(message, messageFont, colors.secondary, card);
    messageLabel->setObjectName(QStringLiteral("bannerMessage"));
    messageLabel->setWordWrap(true);

    // This card ends early with just icon and texts: no buttons, and no iteration label, so
    // iterationText() is empty for it.
    if (m_card == Card::reviewing) {
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(Spacing::bannerPadding, Spacing::bannerPadding, Spacing::bannerPadding,
                                Spacing::bannerPadding);
        row->setSpacing(Spacing::bannerReviewingRow);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(Spacing::bannerReviewingText);
        texts->addWidget(titleLabel);
        texts->addWidget(messageLabel);
        row->addWidget(iconLabel, 0, Qt::AlignVCenter);
        row->addLayout(texts, 1);
        return card;
    }

    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(Spacing::bannerPadding, Spacing::bannerPadding, Spacing::bannerPadding,
                              Spacing::bannerPadding);
    stack->setSpacing(m_card == Card::review ? Spacing::bannerReviewStack : Spacing::bannerStack);
    auto *header = new QHBoxLayout;
    header->setSpacing(Spacing::contentRow);
    header->addWidget(iconLabel, 0, Qt::AlignVCenter);
    header->addWidget(titleLabel, 0, Qt::AlignVCenter);
    header->addStretch(1);
    if (run) {
        auto *iteration
            = textLabel(QStringLiteral("Iter %1").arg(run->iterationCount()),
                        designFont(Size::bannerIterationFont, QFont::Medium), colors.secondary, card);
        iteration->setObjectName(QStringLiteral("bannerIteration"));
        header->addWidget(iteration, 0, Qt::AlignVCenter);
    }
    stack->addLayout(header);
    stack->addWidget(messageLabel);
    // Blocked, approved and failed cards are complete here; what follows builds the controls of
    // the review card.
    if (m_card != Card::review)
        return card;

    // The card is the parent, which lets button() find these among its children and deletes them
    // together with it.
    const auto makeButton = [card](const QString &icon, const QString &title, const KestoButtonStyle &style) {
        auto *button = new KestoButton(icon, title, style, card);
        return button;
    };
    const KestoButtonStyle plain
        = KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary(), true);
    auto *actionRow = new QHBoxLayout;
    actionRow->setSpacing(Spacing::contentRow);
    if (!m_requestingChanges) {
        auto *request
            = makeButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Request Changes"), plain);
        auto *approveButton = makeButton(QStringLiteral("checkmark"), QStringLiteral("Approve"),
                                         KestoButtonStyle::filled(FilledTone::green(), true));
        connect(request, &QAbstractButton::clicked, this, &AutomationRunBanner::requestChanges);
        connect(approveButton, &QAbstractButton::clicked, this, &AutomationRunBanner::approve);
        actionRow->addWidget(request, 1);
        actionRow->addWidget(approveButton, 1);
    } else {
        auto *field = new QPlainTextEdit(card);
        field->setObjectName(QStringLiteral("feedbackField"));
        field->setPlaceholderText(QStringLiteral("What needs to change?"));
        design::followDesignFont(field, Size::bannerTitleFont, QFont::Normal);
        // Filled before textChanged is connected, so restoring the saved text doesn't run the
        // handler on a half-built card.
        field->setPlainText(m_feedbackText);
        field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_feedbackField = field;
        connect(field, &QPlainTextEdit::textChanged, this, [this] {
            // Null once a rebuild has put up a card without a form. A late signal from the old
            // field, still waiting for deletion, then leaves the saved text alone.
            if (!m_feedbackField)
                return;
            // This copy is what the next card's field is filled from, so it has to follow each
            // edit.
            m_feedbackText = m_feedbackField->toPlainText();
            updateSendEnabled();
            adjustFeedbackHeight();
        });
        stack->addWidget(field);
        auto *cancel = makeButton(QString(), QStringLiteral("Cancel"), plain);
        auto *send = makeButton(QString(), QStringLiteral("Send Feedback"),
                                KestoButtonStyle::filled(FilledTone::orange(), true));
        connect(cancel, &QAbstractButton::clicked, this, &AutomationRunBanner::cancelFeedback);
        connect(send, &QAbstractButton::clicked, this, &AutomationRunBanner::sendFeedback);
        actionRow->addWidget(cancel, 1);
        actionRow->addWidget(send, 1);
    }
    stack->addLayout(actionRow);
    // Added after either action row, so the run can be discarded while the feedback form is open
    // too.
    auto *discard
        = makeButton(QStringLiteral("stop.fill"), QStringLiteral("Discard Run"),
                     KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary(), true));
    connect(discard, &QAbstractButton::clicked, this, &AutomationRunBanner::discardRun);
    stack->addWidget(discard);
    // Set before rebuild() does the same, because updateSendEnabled() searches m_cardWidget. Until
    // this line it may still point to the old card, and the new send button would be left enabled
    // with no text.
    m_cardWidget = card;
    updateSendEnabled();
    adjustFeedbackHeight();
    return card;
}

// Finds the button by its visible title, which must match the one given in buildCard(); without
// the form there is none and nothing happens. Text of spaces and line breaks alone counts as
// empty.
void AutomationRunBanner::updateSendEnabled()
{
    if (KestoButton *send = button(QStringLiteral("Send Feedback")))
        send->setEnabled(!m_feedbackText.trimmed().isEmpty());
}

void AutomationRunBanner::adjustFeedbackHeight()
{
    if (!m_feedbackField)
        return;
    // Grows with its text between two and five lines; more scrolls inside.
    const QFontMetrics metrics(m_feedbackField->font());
    // The document of a QPlainTextEdit gives its height in lines, wrapped ones included, not in
    // pixels. With limits of 2 and 5, one line yields 2, four yield 4 and nine yield 5.
    const int lines = std::clamp(int(m_feedbackField->document()->size().height()), Size::feedbackMinLines,
                                 Size::feedbackMaxLines);
    // Frame and document margin occur at top and bottom. With a frame of 1, a margin of 4 and a
    // line spacing of 16, three lines need 3 * 16 + 2 * (1 + 4) = 58 pixels; leaving this out
    // would make the last line scroll.
    const int chrome
        = 2 * (m_feedbackField->frameWidth() + int(m_feedbackField->document()->documentMargin()));
    m_feedbackField->setFixedHeight(lines * metrics.lineSpacing() + chrome);
}

// Compares visible titles, so rewording a button changes what callers must ask for. Returns null
// without a card or a match.
KestoButton *AutomationRunBanner::button(const QString &title) const
{
    if (!m_cardWidget)
        return nullptr;
    for (KestoButton *b : m_cardWidget->findChildren<KestoButton *>()) {
        if (b->title() == title)
            return b;
    }
    return nullptr;
}

QString AutomationRunBanner::titleText() const
{
    auto *label = m_cardWidget ? m_cardWidget->findChild<QLabel *>(QStringLiteral("bannerTitle")) : nullptr;
    return label ? label->text() : QString();
}

QString AutomationRunBanner::messageText() const
{
    auto *label = m_cardWidget ? m_cardWidget->findChild<QLabel *>(QStringLiteral("bannerMessage")) : nullptr;
    return label ? label->text() : QString();
}

QString AutomationRunBanner::iterationText() const
{
    auto *label
        = m_cardWidget ? m_cardWidget->findChild<QLabel *>(QStringLiteral("bannerIteration")) : nullptr;
    return label ? label->text() : QString();
}

// Without a card both size hints are zero, matching the fixed height set in rebuild(); with one,
// the layout's own size is passed on.
QSize AutomationRunBanner::sizeHint() const
{
    return m_cardWidget ? QWidget::sizeHint() : QSize(0, 0);
}

QSize AutomationRunBanner::minimumSizeHint() const
{
    return m_cardWidget ? QWidget::minimumSizeHint() : QSize(0, 0);
}

// Changes nothing on the banner itself: the new card comes when the changed status or the
// notification triggers a rebuild.
void AutomationRunBanner::approve()
{
    const auto run = m_workspace ? latestRun(*m_workspace) : nullptr;
    if (!run || !m_actions)
        return;
    m_actions->finishRun(run, AutomationRunStatus::done);
}

void AutomationRunBanner::requestChanges()
{
    m_requestingChanges = true;
    // Not scheduled, so that on a review card feedbackField() is available as soon as this
    // returns.
    rebuild();
}

void AutomationRunBanner::cancelFeedback()
{
    m_requestingChanges = false;
    // Dropping the text makes the next form open empty; the visible field keeps its content until
    // the scheduled rebuild replaces it.
    m_feedbackText.clear();
    scheduleRebuild();
}

void AutomationRunBanner::sendFeedback()
{
    const auto run = m_workspace ? latestRun(*m_workspace) : nullptr;
    // Returning before anything is cleared keeps the form and the typed text when there is nobody
    // to send them to.
    if (!run || !m_actions)
        return;
    const QString trimmed = m_feedbackText.trimmed();
    // The button is disabled for blank text, but this method is public and can be called directly;
    // blank feedback is then passed as no value instead of an empty string.
    m_actions->submitUserFeedback(run, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
    m_feedbackText.clear();
    m_requestingChanges = false;
    scheduleRebuild();
}

void AutomationRunBanner::discardRun()
{
    const auto run = m_workspace ? latestRun(*m_workspace) : nullptr;
    if (!run || !m_actions)
        return;
    // Must precede finishRun(), which saves and announces the run: the reason is then part of what
    // is saved and is there when the card is redrawn. A discarded run ends as blocked, not in a
    // status of its own.
    run->setFailureReason(kDiscardReason);
    m_actions->finishRun(run, AutomationRunStatus::blocked);
}

void AutomationRunBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The card's tint and icon pixmap were fixed when it was built, so a repaint alone would keep
    // the old palette's colours.
    if (event->type() == QEvent::PaletteChange && !m_rebuildPending)
        scheduleRebuild();
}

} // namespace corvane::design
