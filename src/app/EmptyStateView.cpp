/*
 * Shows the empty pane's message in the middle and fades a sidebar button in or out as the sidebar
 * collapses or returns. The render observer calls render(), which compares the window state with
 * what is shown and starts a fade only on a change. A click only emits toggleSidebar(); the button
 * changes when the window state does.
 */
#include "app/EmptyStateView.h"

#include "ui/chat/EmptyMessageBlock.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/foundation/WindowStateModel.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace corvane {

using namespace corvane::design;

EmptyStateView::EmptyStateView(WindowStateModel *windowState, QWidget *parent)
    : QWidget(parent)
    , m_windowState(windowState)
    , m_block(new ui::EmptyMessageBlock(
          tr("Select a Chat"), tr("Choose a chat from the sidebar\nor create a new one to get started"),
          this))
    , m_button(new KestoButton(QStringLiteral("sidebar.leading"), {},
                               KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary()),
                               this))
    , m_opacity(new QGraphicsOpacityEffect(m_button))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    setObjectName(QStringLiteral("emptyState"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_block, 0, Qt::AlignHCenter);
    layout->addStretch();

    // The button stays out of the layout, so showing it never shifts the centred message; render()
    // and resizeEvent() place it by hand.
    m_button->setGraphicsEffect(m_opacity);
    m_button->hide();
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    // A button faded to nothing would still take clicks, so it is hidden at the end, unless it is
    // wanted again by then.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_buttonShown)
            m_button->hide();
    });
    connect(m_button, &QAbstractButton::clicked, this, &EmptyStateView::toggleSidebar);

    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

void EmptyStateView::render()
{
    const bool show = m_windowState && m_windowState->isSidebarCollapsed();
    // Both flags start false, so without m_rendered the first call for an open sidebar would
    // return before setting the opacity.
    if (m_rendered && show == m_buttonShown)
        return;
    // The first render sets the state at once; only later changes fade.
    const bool animate = m_rendered && m_durationMs > 0 && Timing::animationsEnabled();
    m_rendered = true;
    m_buttonShown = show;
    m_fade->stop();
    m_button->move(buttonLeading, buttonTop);
    m_button->raise();
    if (!animate) {
        m_opacity->setOpacity(show ? 1 : 0);
        m_button->setVisible(show);
        return;
    }
    m_button->show();
    m_fade->setDuration(m_durationMs);
    // Starting from the present opacity lets a fade turn round midway: one stopped at 0.4 goes
    // back from 0.4 without a jump.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(show ? 1.0 : 0.0);
    m_fade->start();
}

void EmptyStateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_button->move(buttonLeading, buttonTop);
    m_button->raise();
}

} // namespace corvane
