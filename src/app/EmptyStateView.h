#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace corvane {

class WindowStateModel;

namespace design {
class KestoButton;
}
namespace ui {
class EmptyMessageBlock;
class RenderObserver;
} // namespace ui

// The content pane when a window shows nothing: an invitation to pick or create a chat, and,
// while the sidebar is collapsed, a button at the top leading corner that brings it back.
class EmptyStateView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int buttonLeading = 8;
    static constexpr int buttonTop = 6;

    explicit EmptyStateView(WindowStateModel *windowState, QWidget *parent = nullptr);

    // The sidebar button's fade; 0 shows and hides it at once.
    void setAnimationDuration(int ms) { m_durationMs = ms; }

    ui::EmptyMessageBlock *block() const { return m_block; }
    design::KestoButton *sidebarButton() const { return m_button; }
    // Whether the button is meant to be shown (it may still be fading).
    bool isSidebarButtonShown() const { return m_buttonShown; }

Q_SIGNALS:
    void toggleSidebar();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    QPointer<WindowStateModel> m_windowState;
    ui::EmptyMessageBlock *m_block;
    design::KestoButton *m_button;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_fade;
    ui::RenderObserver *m_observer;
    int m_durationMs = 200;
    bool m_buttonShown = false;
    bool m_rendered = false;
};

} // namespace corvane
