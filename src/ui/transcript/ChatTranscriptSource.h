#pragma once

#include "model/PermissionRequest.h"
#include "ui/transcript/ChatDisplayItem.h"
#include "ui/transcript/TranscriptView.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace corvane::transcript {

// The transcript's rows over a chat's display items: which widget each row gets (reused per row
// kind), its height from MessageHeightCalculator and its time stamp. Permission answers and the
// sign-in request go out as signals for the chat view to act on; a read-only source has none.
class ChatTranscriptSource : public QObject, public TranscriptDataSource
{
    Q_OBJECT
public:
    enum class RowKind { toolGroup, permission, subagent, assistant, message };

    explicit ChatTranscriptSource(QObject *parent = nullptr);

    // Becomes the view's source; the view must outlive the binding or be unbound first.
    void attach(TranscriptView *view);
    TranscriptView *view() const { return m_view; }
    // Off: permission buttons do nothing, no sign-in, no expand callback.
    void setInteractive(bool interactive) { m_interactive = interactive; }
    bool isInteractive() const { return m_interactive; }

    void setItems(std::vector<ChatDisplayItem> items);
    const std::vector<ChatDisplayItem> &items() const { return m_items; }

    static RowKind rowKind(const ChatDisplayItem &item);
    static QString reuseIdentifier(RowKind kind);
    // A message's time, a group's first message's, now for an empty group.
    static QDateTime timestamp(const ChatDisplayItem &item);
    // The "request_id" text of a permission message's metadata.
    static std::optional<QString> permissionRequestId(const Message &message);

    int rowCount() const override { return int(m_items.size()); }
    QUuid rowKey(int row) const override;
    QString reuseId(int row) const override;
    QWidget *makeRowWidget(const QString &reuseId) override;
    void configureRowWidget(QWidget *widget, int row) override;
    qreal heightForRow(int row, qreal width) override;
    qreal estimatedHeightForRow(int row, qreal width) override;
    QDateTime timestamp(int row) const override;
    void heightsInvalidated() override;

Q_SIGNALS:
    void permissionApproved(const QString &requestId, PermissionScope scope);
    void permissionDenied(const QString &requestId);
    void loginRequested();

private:
    void toggled(QWidget *row);

    QPointer<TranscriptView> m_view;
    std::vector<ChatDisplayItem> m_items;
    bool m_interactive = true;
};

} // namespace corvane::transcript
