/*
 * Turns a session's save failure into one painted line. The observer runs render(), which builds
 * the text and, only when it differs from m_text, updates the tooltip, accessible name, visibility
 * and picture. m_text is shared from there on: sizeHint() measures it and paintEvent() draws it,
 * cut to the width the widget really has.
 */
#include "ui/chat/ChatSaveNoticeView.h"

#include "session/ChatSession.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane::ui {

namespace {
constexpr int sidePadding = 14;
constexpr qreal cornerRadius = 14;
} // namespace

ChatSaveNoticeView::ChatSaveNoticeView(QWidget *parent)
    : QWidget(parent)
    , m_observer(new RenderObserver(this, [this] { render(); }))
{
    setObjectName(QStringLiteral("chatSaveNotice"));
    design::followDesignFont(this, 12, QFont::Medium);
    // The first render returns early while there is no failure, because its text equals the empty
    // m_text; the hidden state therefore has to be set here.
    hide();
    m_observer->render();
}

void ChatSaveNoticeView::setSession(QPointer<ChatSession> session)
{
    m_session = std::move(session);
    m_observer->render();
}

void ChatSaveNoticeView::render()
{
    const std::optional<QString> failure = m_session ? m_session->saveFailure() : std::nullopt;
    const QString text = failure ? tr("Couldn't save this chat: %1").arg(*failure) : QString();
    if (text == m_text)
        return;
    m_text = text;
    setToolTip(text);
    setAccessibleName(text);
    const bool shown = !text.isEmpty();
    // isHidden() is the widget's own flag, whatever its parents do, so equality means the state
    // must flip. One failure replacing another gives true against false: a repaint, but no
    // shownChanged().
    if (shown == isHidden()) {
        setVisible(shown);
        Q_EMIT shownChanged();
    }
    update();
}

QSize ChatSaveNoticeView::sizeHint() const
{
    return { fontMetrics().horizontalAdvance(m_text) + 2 * sidePadding, lineHeight };
}

void ChatSaveNoticeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the one-pixel outline inside the widget, where it would otherwise
    // be clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(
        path,
        design::VisualEffectBackground::fillColor(design::VisualEffectBackground::Material::menu, palette()));
    const design::DesignColors colors = design::DesignColors::of(this);
    painter.setPen(design::withAlpha(colors.red, 0.6));
    painter.drawPath(path);
    painter.setPen(colors.red);
    painter.setFont(font());
    const QRect textRect = rect().adjusted(sidePadding, 0, -sidePadding, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(m_text, Qt::ElideRight, textRect.width()));
}

} // namespace corvane::ui
