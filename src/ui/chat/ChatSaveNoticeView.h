#pragma once

#include <QPointer>
#include <QWidget>

namespace corvane {
class ChatSession;
}

namespace corvane::ui {

class RenderObserver;

// One line over the foot of a chat while its transcript cannot be stored: "Couldn't save this
// chat:" and the reason, until a save succeeds. It follows the session's save state by observed
// rendering and is hidden while there is nothing to say.
class ChatSaveNoticeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int lineHeight = 28;

    explicit ChatSaveNoticeView(QWidget *parent = nullptr);

    void setSession(QPointer<ChatSession> session);
    // The whole line (the painted one may be cut short); empty while hidden.
    QString text() const { return m_text; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // Shown or hidden: the chat lays its foot out again.
    void shownChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    QPointer<ChatSession> m_session;
    QString m_text;
    RenderObserver *m_observer;
};

} // namespace corvane::ui
