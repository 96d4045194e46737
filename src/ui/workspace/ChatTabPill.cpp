/*
 * Draws a chat's tab as a pill with an icon, the chat's name and model, and menu and close buttons
 * at its right end. configure(), setSelected() and setActivityState() bring state in; user actions
 * leave as signals, and the pill neither selects nor archives anything itself. refreshIcons()
 * keeps two ready-made pixmaps, rendered again when the key of what they depend on changes.
 * paintEvent() blends them by two animated opacities, so the message symbol gives way to turning
 * rays while the chat is busy. Icon, title and controls are placed by separate methods that share
 * the same insets and must be changed together.
 */
#include "ui/workspace/ChatTabPill.h"

#include "model/AgentModelDescriptor.h"
#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/SymbolIcon.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace corvane::design {

namespace {
const QString kRays = QStringLiteral("rays");
// Shared by titleText() and paintEvent(), so the reported title and the drawn one have the same
// separator.
const QString kMiddleDot = QStringLiteral(" \u00B7 ");
// Both buttons and the gap between them: with controls of 16 and a gap of 2 this is 34.
// titleRect() reserves this width and layoutContent() fills it.
constexpr int kControlsWidth = 2 * Size::tabPillControl + Spacing::pillControlGap;
} // namespace

// ---- HoverMenuAnchorView

HoverMenuAnchorView::HoverMenuAnchorView(QWidget *parent)
    : QWidget(parent)
    , m_button(
          new KestoNSButton(KestoButtonStyle::toolbar(HoverButtonSize::tabItem, ToolbarTint::secondary()),
                            QStringLiteral("ellipsis"), QString(), tr("Chat Options"), this))
    , m_highlight(new AnimatedValue(this, 0.0))
{
    setAttribute(Qt::WA_Hover);
    m_button->setAccessibleName(tr("Chat Options"));
    // The signal carries this view, so the receiver can place the menu against it.
    connect(m_button, &QAbstractButton::clicked, this, [this] { emit menuRequested(this); });
}

qreal HoverMenuAnchorView::highlightOpacity() const
{
    return m_highlight->value();
}

bool HoverMenuAnchorView::event(QEvent *event)
{
    // The button covers the whole view, but moving onto a child sends its parent no Leave, so the
    // highlight holds while the pointer is on the button.
    if (event->type() == QEvent::Enter)
        m_highlight->animateTo(1.0, Timing::hoverMs);
    else if (event->type() == QEvent::Leave)
        m_highlight->animateTo(0.0, Timing::hoverMs);
    return QWidget::event(event);
}

void HoverMenuAnchorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_button->setGeometry(rect());
}

void HoverMenuAnchorView::paintEvent(QPaintEvent *)
{
    const qreal opacity = m_highlight->value();
    if (opacity <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), Radius::menuAnchorHighlight, Radius::menuAnchorHighlight);
    // The fade scales the hover alpha: with a fill of 0.1, an opacity of 0.5 gives 0.05. Being
    // painted by the parent, the highlight lies beneath the button's own drawing.
    p.fillPath(path, withAlpha(DesignColors::of(this).primary, Alpha::hoverFill * opacity));
}

// ---- TabPillButton

TabPillButton::TabPillButton(const store::Ref<Chat> &chat, QWidget *parent)
    : TabPillBase(parent)
    , m_chat(chat)
    , m_messageOpacity(new AnimatedValue(this, 1.0))
    , m_raysOpacity(new AnimatedValue(this, 0.0))
    , m_rotation(new QVariantAnimation(this))
{
    m_controls = new QWidget(this);
    m_menuAnchor = new HoverMenuAnchorView(m_controls);
    connect(m_menuAnchor, &HoverMenuAnchorView::menuRequested, this, &TabPillButton::menuRequested);
    m_closeButton
        = new KestoNSButton(KestoButtonStyle::toolbar(HoverButtonSize::tabItem, ToolbarTint::secondary()),
                            QStringLiteral("xmark"), QString(), tr("Close Chat"), m_controls);
    // These positions are relative to m_controls and stay fixed; on a resize layoutContent() moves
    // the container as a whole.
    m_menuAnchor->setGeometry(0, 0, Size::tabPillControl, Size::tabPillControl);
    m_closeButton->setGeometry(Size::tabPillControl + Spacing::pillControlGap, 0, Size::tabPillControl,
                               Size::tabPillControl);
    setTrailingControls(m_controls);
    connect(m_closeButton, &QAbstractButton::clicked, this, &TabPillButton::closeClicked);

    m_contextMenu = new QMenu(this);
    QAction *close = m_contextMenu->addAction(tr("Close Chat"));
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle"), DesignScale::scaled(Size::tabPillSymbol),
                                    DesignColors::of(this).primary, devicePixelRatioF()));
    connect(close, &QAction::triggered, this, &TabPillButton::closeClicked);

    m_rotation->setStartValue(0.0);
    // QPainter turns clockwise for positive angles, so this is one counter-clockwise turn. 0 and
    // -360 look the same, which lets the loop restart without a jump; a loop count of -1 repeats
    // it until stop().
    m_rotation->setEndValue(-360.0);
    m_rotation->setDuration(Timing::raysRevolutionMs);
    m_rotation->setLoopCount(-1);
    // The value isn't passed along: paintEvent() reads the current angle from the animation.
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this] { update(iconRect()); });

    configure(chat);
    updateBackground();
    updateTrailingControls();
}

TabPillButton::~TabPillButton() = default;

// Accepts a null chat, which gives an empty title and the default symbol. A model id that find()
// doesn't know leaves the model name empty, so the title is then the chat's name alone.
void TabPillButton::configure(const store::Ref<Chat> &chat)
{
    m_chat = chat;
    m_modelName.clear();
    if (m_chat && m_chat->modelId()) {
        if (const auto model = AgentModelDescriptor::find(*m_chat->modelId()))
            m_modelName = model->displayName;
    }
    // A null chat and agent types other than codex share the second symbol.
    const QString symbol = m_chat && m_chat->agentType() == AgentType::codex ? QStringLiteral("chatgpt")
                                                                             : QStringLiteral("claude");
    m_currentMessageSymbol = symbol;
    refreshIcons();
    // refreshIcons() updates at most the icon's square, and nothing if the key is unchanged, so a
    // new name or model needs this full repaint.
    update();
}

void TabPillButton::setSelected(bool selected)
{
    // Comes first because updateBackground() reads the state back through isSelected().
    setSelectedState(selected);
    updateBackground();
    updateTrailingControls();
}

QColor TabPillButton::currentMessageTint() const
{
    const DesignColors colors = DesignColors::of(this);
    // Uses the copy made in updateBackground() and not isSelected(), so the icon's tint changes
    // together with the background.
    return m_messageTintSelected ? colors.primary : colors.secondary;
}

QColor TabPillButton::currentRaysTint() const
{
    const DesignColors colors = DesignColors::of(this);
    return m_raysTint == RaysTint::green ? colors.green : colors.orange;
}

QString TabPillButton::titleText() const
{
    if (!m_chat)
        return {};
    // A chat "Fix login" with model "M1" gives "Fix login · M1".
    return m_modelName.isEmpty() ? m_chat->name() : m_chat->name() + kMiddleDot + m_modelName;
}

QFont TabPillButton::titleFont() const
{
    return designFont(Size::tabPillFont, isSelected() ? QFont::DemiBold : QFont::Normal);
}

qreal TabPillButton::messageIconOpacity() const
{
    return m_messageOpacity->value();
}

qreal TabPillButton::raysIconOpacity() const
{
    return m_raysOpacity->value();
}

bool TabPillButton::isRaysRotating() const
{
    return m_rotation->state() == QAbstractAnimation::Running;
}

// Processing and waiting for permission both count as running. Going from idle to processing
// starts the fade and the rotation, going on to waiting merely recolours the rays, and leaving
// both fades the message symbol back in.
void TabPillButton::setActivityState(ChatActivityState state)
{
    if (state == m_activityState)
        return;
    const auto running = [](ChatActivityState s) {
        return s == ChatActivityState::processing || s == ChatActivityState::waitingForPermission;
    };
    const bool wasRunning = running(m_activityState);
    m_activityState = state;
    if (running(state)) {
        // Set for running states alone, so the rays keep their last colour while they fade out.
        m_raysTint = state == ChatActivityState::processing ? RaysTint::green : RaysTint::orange;
        refreshIcons();
        if (!wasRunning)
            setRaysAnimating(true);
    } else if (wasRunning) {
        setRaysAnimating(false);
    }
    updateBackground();
}

void TabPillButton::setRaysAnimating(bool on)
{
    // Both fades are linear and equally long, so the opacities add up to 1: a quarter of the way
    // in, the message symbol is at 0.75 and the rays are at 0.25.
    m_messageOpacity->animateTo(on ? 0.0 : 1.0, Timing::raysFadeMs, QEasingCurve::Linear);
    m_raysOpacity->animateTo(on ? 1.0 : 0.0, Timing::raysFadeMs, QEasingCurve::Linear);
    if (on)
        startRaysRotation();
    else
        m_rotation->stop();
}

void TabPillButton::startRaysRotation()
{
    // A turning rotation is left alone so a change of colour does not restart it.
    if (m_rotation->state() != QAbstractAnimation::Running)
        m_rotation->start();
}

void TabPillButton::updateBackground()
{
    TabPillBase::updateBackground();
    // Selection is compared with the copy so that calls which leave it unchanged skip the icon
    // work.
    if (m_messageTintSelected != isSelected()) {
        m_messageTintSelected = isSelected();
        refreshIcons();
    }
}

QPixmap TabPillButton::renderIcon(const QString &name, const QColor &tint) const
{
    const qreal scale = devicePixelRatioF();
    const QPixmap symbol = SymbolIcon::pixmap(name, DesignScale::scaled(Size::tabPillSymbol), tint, scale);
    // The null pixmap is passed on, and paintEvent() skips it.
    if (symbol.isNull())
        return {};
    // The box in device pixels: 14 at a ratio of 1.25 is 17.5 and rounds to 18. The minimum of 1
    // keeps the pixmap from being null.
    const int side = std::max(int(std::lround(scale * Size::tabPillIconBox)), 1);
    QPixmap out(side, side);
    // Must be set before the painter is opened, so that the drawing below is in logical units.
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Back to logical units for centring: a symbol 24 pixels wide at ratio 2 measures 12, and in a
    // box of 16 it starts at 2. One larger than the box gets a negative offset and is cropped
    // evenly.
    const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    p.drawPixmap(
        QPointF((Size::tabPillIconBox - size.width()) / 2, (Size::tabPillIconBox - size.height()) / 2),
        symbol);
    return out;
}

void TabPillButton::refreshIcons()
{
    // Rendered only when what they show changes: name, tint, scale, text size or palette.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(m_currentMessageSymbol, currentMessageTint().name(QColor::HexArgb),
                                 currentRaysTint().name(QColor::HexArgb))
                            .arg(devicePixelRatioF())
                            .arg(DesignScale::shared().textSizeScale());
    if (key == m_iconKey)
        return;
    m_iconKey = key;
    m_messagePixmap = renderIcon(m_currentMessageSymbol, currentMessageTint());
    m_raysPixmap = renderIcon(kRays, currentRaysTint());
    update(iconRect());
}

void TabPillButton::textSizeChanged()
{
    refreshIcons();
}

void TabPillButton::changeEvent(QEvent *event)
{
    TabPillBase::changeEvent(event);
    // A new palette changes the tints and through them the key.
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

QRect TabPillButton::iconRect() const
{
    return QRect(Spacing::pillInset, (height() - Size::tabPillIconBox) / 2, Size::tabPillIconBox,
                 Size::tabPillIconBox);
}

QRect TabPillButton::titleRect() const
{
    const int left = Spacing::pillInset + Size::tabPillIconBox + Spacing::pillGap;
    // With width 200, inset 8, icon box 16, gap 6 and controls of 34, the title runs from 30 to
    // 152 with the controls shown and to 192 without them. In a very narrow pill right falls below
    // left, and the width becomes 0 instead of negative.
    const int right = trailingControlsShown()
        ? width() - Spacing::pillInset - kControlsWidth - Spacing::pillGap
        : width() - Spacing::pillInset;
    return QRect(left, 0, std::max(0, right - left), height());
}

void TabPillButton::layoutContent()
{
    // Ends one inset from the right edge, where titleRect() assumes the controls to be.
    m_controls->setGeometry(width() - Spacing::pillInset - kControlsWidth,
                            (height() - Size::tabPillControl) / 2, kControlsWidth, Size::tabPillControl);
}

void TabPillButton::paintEvent(QPaintEvent *event)
{
    TabPillBase::paintEvent(event);
    // Catches a changed pixel ratio, which no handler here listens for. A new rendering asks for
    // one more repaint, but by then the key matches, so it doesn't loop.
    refreshIcons();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Kept as QRectF for its exact centre: a 16-wide box at 8 has its centre at 16, where an
    // integer QRect would say 15 and the rays would wobble.
    const QRectF icon = iconRect();
    if (!m_messagePixmap.isNull() && m_messageOpacity->value() > 0) {
        p.save();
        p.setOpacity(m_messageOpacity->value());
        QPainterPath clip;
        clip.addRoundedRect(icon, Radius::tabPillIcon, Radius::tabPillIcon);
        p.setClipPath(clip);
        p.drawPixmap(icon.topLeft(), m_messagePixmap);
        p.restore();
    }
    if (!m_raysPixmap.isNull() && m_raysOpacity->value() > 0) {
        p.save();
        p.setOpacity(m_raysOpacity->value());
        // The origin moves to the icon's centre before the rotation, and the pixmap is drawn from
        // minus half its size, so the rays turn about their middle and not about the pill's
        // corner.
        p.translate(icon.center());
        p.rotate(m_rotation->currentValue().toReal());
        p.drawPixmap(QPointF(-icon.width() / 2, -icon.height() / 2), m_raysPixmap);
        p.restore();
    }

    // The turning rays repaint their square alone: the title is left as it is.
    const QRect title = titleRect();
    if (!m_chat || !event->rect().intersects(title))
        return;
    const DesignColors colors = DesignColors::of(this);
    const QFont nameFont = titleFont();
    // The model stays in normal weight when selection makes the name heavier, so the two are
    // measured and drawn separately.
    const QFont modelFont = designFont(Size::tabPillFont, QFont::Normal);
    const QFontMetrics nameMetrics(nameFont);
    QString name = m_chat->name();
    const QString model = m_modelName.isEmpty() ? QString() : kMiddleDot + m_modelName;
    // The name and model truncate together at the tail: the model gives way first.
    int nameWidth = nameMetrics.horizontalAdvance(name);
    if (nameWidth > title.width()) {
        name = nameMetrics.elidedText(name, Qt::ElideRight, title.width());
        nameWidth = nameMetrics.horizontalAdvance(name);
    }
    p.setFont(nameFont);
    p.setPen(colors.primary);
    p.setClipRect(title);
    p.drawText(QRect(title.left(), title.top(), nameWidth, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
               name);
    // In a title 122 wide, a name of 80 leaves 42 for the model, which is shortened to fit. A name
    // of 150 is itself shortened, and the model gets what little is left or is not drawn.
    if (!model.isEmpty() && nameWidth < title.width()) {
        p.setFont(modelFont);
        p.setPen(colors.secondary);
        const QRect rest(title.left() + nameWidth, title.top(), title.width() - nameWidth, title.height());
        p.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(modelFont).elidedText(model, Qt::ElideRight, rest.width()));
    }
}

void TabPillButton::mousePressEvent(QMouseEvent *event)
{
    // Selection happens on press; presses on the buttons never reach the pill.
    if (event->button() == Qt::LeftButton) {
        // A left press ends here and is not handed to the base class; other buttons are.
        event->accept();
        emit selectRequested();
        return;
    }
    TabPillBase::mousePressEvent(event);
}

void TabPillButton::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() returns at once, so no nested event loop runs inside this handler. The menu is a
    // member and outlives the call.
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

// The close button and the context menu entry both arrive here. The pill merely asks to be
// archived and stays until its owner acts.
void TabPillButton::closeClicked()
{
    emit archiveRequested();
}

} // namespace corvane::design
