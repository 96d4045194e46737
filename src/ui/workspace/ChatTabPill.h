#pragma once

#include "model/Chat.h"
#include "session/ChatActivityState.h"
#include "ui/workspace/TabPillBase.h"

#include <QPixmap>
#include <QPointer>

#include <functional>

class QMenu;
class QVariantAnimation;

namespace corvane::design {

class AnimatedValue;
class KestoNSButton;

// The options button of a chat pill: an ellipsis with its own hover highlight that reports
// itself (not the inner button) so the receiver can pop a menu up at it.
class HoverMenuAnchorView : public QWidget
{
    Q_OBJECT
public:
    explicit HoverMenuAnchorView(QWidget *parent = nullptr);

    KestoNSButton *button() const { return m_button; }
    qreal highlightOpacity() const;

signals:
    // The options button was clicked; the anchor is this view.
    void menuRequested(QWidget *anchor);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    KestoNSButton *m_button;
    AnimatedValue *m_highlight;
};

// One chat's tab: the agent tool's icon (cross-fading into turning rays while the chat works or
// waits for a permission answer), the chat's name and model, and options and close buttons
// shown while selected or hovered. Selects on press.
class TabPillButton : public TabPillBase
{
    Q_OBJECT
public:
    explicit TabPillButton(const store::Ref<Chat> &chat, QWidget *parent = nullptr);
    ~TabPillButton() override;

    store::Ref<Chat> chat() const { return m_chat; }
    void configure(const store::Ref<Chat> &chat);
    void setSelected(bool selected);
    ChatActivityState activityState() const { return m_activityState; }
    void setActivityState(ChatActivityState state);

    // "claude" or "chatgpt" once configured.
    QString currentMessageSymbol() const { return m_currentMessageSymbol; }
    QColor currentMessageTint() const;
    QColor currentRaysTint() const;
    // Plain title text and the font of the chat's name.
    QString titleText() const;
    QFont titleFont() const;
    // Opacities of the tool icon and the rays (they cross-fade).
    qreal messageIconOpacity() const;
    qreal raysIconOpacity() const;
    // The turning of the rays; running only while the chat is active.
    QVariantAnimation *raysRotation() const { return m_rotation; }
    bool isRaysRotating() const;
    QPixmap messageIcon() const { return m_messagePixmap; }
    QPixmap raysIcon() const { return m_raysPixmap; }

    HoverMenuAnchorView *menuAnchor() const { return m_menuAnchor; }
    KestoNSButton *closeButton() const { return m_closeButton; }
    QMenu *contextMenu() const { return m_contextMenu; }

    QRect iconRect() const;
    QRect titleRect() const;

    void closeClicked();

signals:
    // Pressed; the host decides whether the chat becomes selected.
    void selectRequested();
    // The close button or the menu's "Archive".
    void archiveRequested();
    void menuRequested(QWidget *anchor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void updateBackground() override;
    void layoutContent() override;
    void textSizeChanged() override;

private:
    enum class RaysTint { green, orange };

    void setRaysAnimating(bool on);
    void startRaysRotation();
    void refreshIcons();
    QPixmap renderIcon(const QString &name, const QColor &tint) const;

    store::Ref<Chat> m_chat;
    ChatActivityState m_activityState = ChatActivityState::idle;
    bool m_messageTintSelected = false;
    RaysTint m_raysTint = RaysTint::green;
    QString m_currentMessageSymbol = QStringLiteral("message");
    QString m_modelName;

    AnimatedValue *m_messageOpacity;
    AnimatedValue *m_raysOpacity;
    QVariantAnimation *m_rotation;
    QPixmap m_messagePixmap;
    QPixmap m_raysPixmap;
    QString m_iconKey; // what the pixmaps were rendered for

    QWidget *m_controls;
    HoverMenuAnchorView *m_menuAnchor;
    KestoNSButton *m_closeButton;
    QMenu *m_contextMenu;
};

} // namespace corvane::design
