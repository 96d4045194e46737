/*
 * Feeds the transcript view its rows from a list of display items. An item's row kind gives the
 * reuse identifier, which decides the widget to make, and configuring a row casts the widget back
 * by that same kind, so both must agree. Heights come from the calculator and its cache, except
 * that an assistant reply already on screen can be measured by its own widget. Clicks inside rows
 * go back out as signals, or as a height change noted on the view.
 */
#include "ui/transcript/ChatTranscriptSource.h"

#include "ui/transcript/AssistantMessageBlockView.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/KestoChatRowView.h"
#include "ui/transcript/MessageHeightCalculator.h"
#include "ui/transcript/MessageView.h"
#include "ui/transcript/PermissionCardView.h"
#include "ui/transcript/SubagentCardView.h"
#include "ui/transcript/ToolGroupView.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::transcript {

namespace {
// Properties set on the row widgets. A widget can be configured for one message after another, so
// its handlers read the id at the click instead of capturing it.
const char *const kRequestId = "corvaneRequestId";
const char *const kMessageId = "corvaneMessageId";
} // namespace

ChatTranscriptSource::ChatTranscriptSource(QObject *parent)
    : QObject(parent)
{
}

void ChatTranscriptSource::attach(TranscriptView *view)
{
    m_view = view;
    if (view)
        view->setDataSource(this);
}

void ChatTranscriptSource::setItems(std::vector<ChatDisplayItem> items)
{
    m_items = std::move(items);
    if (m_view)
        m_view->reloadData();
}

ChatTranscriptSource::RowKind ChatTranscriptSource::rowKind(const ChatDisplayItem &item)
{
    if (item.kind == ChatDisplayItem::Kind::toolGroup)
        return RowKind::toolGroup;
    // Only the plain message kind can lack a message, which is why the other single kinds are
    // dereferenced without a check.
    if (!item.message)
        return RowKind::message;
    // The content type is looked at before the role, so a permission request from the assistant
    // becomes a card, not a reply.
    switch (item.message->contentType()) {
    case MessageContentType::permissionRequest:
    case MessageContentType::permissionGranted:
    case MessageContentType::permissionDenied:
        return RowKind::permission;
    case MessageContentType::subagentCard:
        return RowKind::subagent;
    default:
        break;
    }
    return item.message->role() == MessageRole::assistant ? RowKind::assistant : RowKind::message;
}

QString ChatTranscriptSource::reuseIdentifier(RowKind kind)
{
    switch (kind) {
    case RowKind::toolGroup:
        return QStringLiteral("ToolGroupCell");
    case RowKind::permission:
        return QStringLiteral("PermissionCell");
    case RowKind::subagent:
        return QStringLiteral("SubagentCell");
    case RowKind::assistant:
        return QStringLiteral("AssistantCell");
    case RowKind::message:
        break;
    }
    return QStringLiteral("MessageCell");
}

QDateTime ChatTranscriptSource::timestamp(const ChatDisplayItem &item)
{
    if (item.kind == ChatDisplayItem::Kind::single)
        return item.message ? item.message->timestamp() : QDateTime::currentDateTimeUtc();
    if (item.group.messages.empty())
        return QDateTime::currentDateTimeUtc();
    // A group is dated by its first call; an empty group or a missing message gets the current
    // time.
    return item.group.messages.front()->timestamp();
}

std::optional<QString> ChatTranscriptSource::permissionRequestId(const Message &message)
{
    const auto metadata = message.metadata();
    if (!metadata)
        return std::nullopt;
    // Text that is not valid JSON gives a null document, whose object is empty, so the lookup
    // finds nothing and the check below returns no id.
    const QJsonDocument document = QJsonDocument::fromJson(*metadata);
    const QJsonValue value = document.object().value(QStringLiteral("request_id"));
    if (!document.isObject() || !value.isString())
        return std::nullopt;
    return value.toString();
}

QUuid ChatTranscriptSource::rowKey(int row) const
{
    // Precondition: the row lies within the items, as there is no range check here. An item
    // without a message has a null key.
    const ChatDisplayItem &item = m_items[size_t(row)];
    if (item.kind == ChatDisplayItem::Kind::toolGroup)
        return item.group.id;
    return item.message ? item.message->id() : QUuid();
}

QString ChatTranscriptSource::reuseId(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return reuseIdentifier(rowKind(m_items[size_t(row)]));
}

void ChatTranscriptSource::toggled(QWidget *row)
{
    if (!m_view)
        return;
    // Climbs from the clicked widget to its container, then finds the row by comparing containers.
    // The row number is worked out at the click because a widget is not tied to one row; if the
    // view no longer holds the container, nothing happens.
    for (QWidget *w = row; w; w = w->parentWidget()) {
        if (auto *container = qobject_cast<KestoChatRowView *>(w)) {
            for (int r = 0; r < m_view->rowCount(); ++r) {
                if (m_view->rowContainer(r) == container) {
                    m_view->noteHeightChanged(r, true);
                    return;
                }
            }
            return;
        }
    }
}

QWidget *ChatTranscriptSource::makeRowWidget(const QString &reuseId)
{
    if (reuseId == reuseIdentifier(RowKind::toolGroup)) {
        auto *row = new ToolGroupView;
        // The interactive flag is read while the widget is being made, so changing it later does
        // not connect or disconnect rows that exist.
        if (m_interactive)
            connect(row, &ToolGroupView::onToggleExpand, this, [this, row] { toggled(row); });
        return row;
    }
    if (reuseId == reuseIdentifier(RowKind::permission)) {
        auto *card = new PermissionCardView;
        if (m_interactive) {
            connect(card, &PermissionCardView::onApprove, this, [this, card](PermissionScope scope) {
                const QString id = card->property(kRequestId).toString();
                // Empty when the message's metadata held no request id; the click then emits
                // nothing.
                if (!id.isEmpty())
                    Q_EMIT permissionApproved(id, scope);
            });
            connect(card, &PermissionCardView::onDeny, this, [this, card] {
                const QString id = card->property(kRequestId).toString();
                if (!id.isEmpty())
                    Q_EMIT permissionDenied(id);
            });
        }
        return card;
    }
    if (reuseId == reuseIdentifier(RowKind::subagent))
        return new SubagentCardView;
    if (reuseId == reuseIdentifier(RowKind::assistant)) {
        auto *reply = new AssistantMessageRowView;
        // Because of this a long reply's height can change as more of it is laid out, which
        // heightForRow allows for by not relying on the cache then.
        reply->setDefersLongText(true);
        return reply;
    }
    auto *view = new MessageView;
    if (m_interactive) {
        connect(view, &MessageView::onToggleExpand, this, [this, view] { toggled(view); });
        connect(view, &MessageView::onLoginRequested, this, [this, view] {
            // Checked at the click, since the same view may show another kind of message by then.
            if (view->rowKind() == MessageRowKind::authError)
                Q_EMIT loginRequested();
        });
    }
    return view;
}

void ChatTranscriptSource::configureRowWidget(QWidget *widget, int row)
{
    if (row < 0 || row >= rowCount() || !widget)
        return;
    const ChatDisplayItem &item = m_items[size_t(row)];
    switch (rowKind(item)) {
    case RowKind::toolGroup:
        static_cast<ToolGroupView *>(widget)->setGroup(item.group);
        return;
    case RowKind::permission: {
        auto *card = static_cast<PermissionCardView *>(widget);
        // Written even when there is no id, so that a reused card cannot answer for the request it
        // showed before.
        card->setProperty(kRequestId, permissionRequestId(*item.message).value_or(QString()));
        card->setMessage(item.message);
        return;
    }
    case RowKind::subagent:
        static_cast<SubagentCardView *>(widget)->setMessage(item.message);
        return;
    case RowKind::assistant:
        // heightForRow compares this id to tell whether the widget still belongs to the item's
        // message.
        widget->setProperty(kMessageId, item.message ? item.message->id() : QUuid());
        static_cast<AssistantMessageRowView *>(widget)->setMessage(item.message);
        return;
    case RowKind::message:
        break;
    }
    // A message row already showing this message keeps its content; it follows the record.
    auto *view = static_cast<MessageView *>(widget);
    const QUuid id = item.message ? item.message->id() : QUuid();
    // A new widget has no such property and reads as a null id, so a null id never counts as
    // already shown.
    if (view->property(kMessageId).toUuid() == id && !id.isNull())
        return;
    view->setProperty(kMessageId, id);
    view->setMessage(item.message);
}

qreal ChatTranscriptSource::heightForRow(int row, qreal width)
{
    if (row < 0 || row >= rowCount())
        return MessageHeightCalculator::rowMinimum;
    const ChatDisplayItem &item = m_items[size_t(row)];
    // A streaming reply on screen has just laid out its new text: its own height is the measure,
    // and parsing the text a second time for the estimate would double the cost of a tick.
    auto *reply = m_view ? qobject_cast<AssistantMessageRowView *>(m_view->rowWidget(row)) : nullptr;
    // The assistant kind implies a message, so it is dereferenced freely below. Narrower widths
    // are left to the calculator.
    if (reply && rowKind(item) == RowKind::assistant && width >= MessageHeightCalculator::minimumWidth) {
        const auto key = MessageHeightCalculator::cacheKey(*item.message, width);
        // A long reply lays out only its text on screen: what it laid out since the height was
        // stored can have moved it, and its own answer comes from what it measured.
        const auto cached = MessageHeightCalculator::cachedHeight(key);
        // A deferred reply goes on to measure itself even when a height is stored.
        if (cached && !reply->blockView()->isDeferred())
            return *cached;
        // A delta can be measured before the row's own render turn: the row takes it now, so
        // only its last block is laid out again instead of the whole reply on the prototype.
        if (!reply->isShowing(*item.message) && reply->property(kMessageId).toUuid() == item.message->id())
            reply->setMessage(item.message);
        // Still false when the widget carries another message's id; the calculator then measures
        // the item instead.
        if (reply->isShowing(*item.message)) {
            const qreal h = reply->heightForWidth(int(width));
            // A missing entry also differs from the height, so this stores a first measure as well
            // as a changed one.
            if (cached != h)
                MessageHeightCalculator::storeHeight(h, key);
            return h;
        }
    }
    return MessageHeightCalculator::heightForDisplayItem(item, width);
}

qreal ChatTranscriptSource::estimatedHeightForRow(int row, qreal width)
{
    if (row < 0 || row >= rowCount())
        return MessageHeightCalculator::rowMinimum;
    // Answers from the calculator alone, without asking the row's widget.
    return MessageHeightCalculator::estimatedHeight(m_items[size_t(row)], width);
}

QDateTime ChatTranscriptSource::timestamp(int row) const
{
    if (row < 0 || row >= rowCount())
        return QDateTime::currentDateTimeUtc();
    return timestamp(m_items[size_t(row)]);
}

void ChatTranscriptSource::heightsInvalidated()
{
    // Drops the stored heights only; the view is not told to measure again from here.
    MessageHeightCalculator::clearCache();
}

} // namespace corvane::transcript
