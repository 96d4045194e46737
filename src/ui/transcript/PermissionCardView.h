#pragma once

#include "model/Message.h"
#include "model/PermissionRequest.h"
#include "platform/store/Record.h"
#include "ui/transcript/RowParts.h"

namespace corvane::design {
class KestoButton;
}

namespace corvane::transcript {

class TextBlockWidget;

// A tool-permission request: orange with Deny, Allow Once and Allow Session while pending, then
// green "Allowed" or red "Denied", or grey "Expired" when its request went away unanswered (the
// turn or the tool ended, the app quit). The buttons' badges show the configured combinations; the
// card registers no key equivalents of its own (the Edit menu answers the earliest pending request).
class PermissionCardView : public RowWidget
{
    Q_OBJECT
public:
    enum class State { pending, allowed, denied, expired };

    explicit PermissionCardView(QWidget *parent = nullptr);
    // The detail is read once here; the rest follows the message.
    void setMessage(store::Ref<Message> message);

    static State stateOf(const Message &message);
    // The footer's word once the request is no longer pending.
    static QString statusText(State state);
    static QString toolIcon(const QString &toolName);
    static QString requestText(const QString &toolName);

    State state() const { return m_state; }
    QString detail() const { return m_detail; }
    SymbolView *symbolView() const { return m_symbol; }
    TextBlockWidget *nameView() const { return m_name; }
    TextBlockWidget *requestView() const { return m_request; }
    TextBlockWidget *detailView() const { return m_detailText; }
    TextBlockWidget *statusView() const { return m_status; }
    design::KestoButton *denyButton() const { return m_deny; }
    design::KestoButton *allowOnceButton() const { return m_allowOnce; }
    design::KestoButton *allowSessionButton() const { return m_allowSession; }

Q_SIGNALS:
    void onApprove(PermissionScope scope);
    void onDeny();

protected:
    int doLayout(int width, bool apply) const override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    StyleColor statusColor() const;

    store::Ref<Message> m_message;
    QString m_detail;
    State m_state = State::pending;
    SymbolView *m_symbol;
    TextBlockWidget *m_name;
    TextBlockWidget *m_request;
    TextBlockWidget *m_detailText;
    TextBlockWidget *m_status;
    design::KestoButton *m_deny;
    design::KestoButton *m_allowOnce;
    design::KestoButton *m_allowSession;
};

} // namespace corvane::transcript
