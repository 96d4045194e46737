#include "ui/transcript/MessageHeightCalculator.h"

#include "ui/design/DesignTokens.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/MessageView.h"
#include "ui/transcript/PermissionCardView.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/SubagentCardView.h"
#include "ui/transcript/ToolGroupView.h"
#include "ui/transcript/ToolMessageView.h"

#include <QFontMetricsF>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvane::transcript {

namespace {

using Key = MessageHeightCalculator::CacheKey;

struct Cache {
    QHash<Key, qreal> heights;
    std::deque<Key> order;
};

Cache &cache()
{
    static Cache c;
    return c;
}

qint64 g_measures = 0;

qint64 g_hashedCharacters = 0;

quint64 mixed(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A message's text is told by its record's value generation and its length, never by reading it:
// every write but an append gives the record a new generation, and an append makes it longer.
// The key is the message id's with this, so a reply of megabytes costs nothing to key.
qint64 contentHash(const Message &message)
{
    const bool expanded = expandedToolMessageIds().contains(message.id());
    const quint64 text = mixed(mixed(message.valueGeneration()) ^ quint64(message.content().size()));
    return qint64((text << 2) ^ (message.isComplete() ? 1 : 0) ^ (expanded ? 2 : 0));
}

bool isPermission(MessageContentType type)
{
    return type == MessageContentType::permissionRequest || type == MessageContentType::permissionGranted
        || type == MessageContentType::permissionDenied;
}

int pixelWidth(qreal width)
{
    return std::max(1, int(width));
}

// A prototype lays itself out at its own width when configured: at the measured one, that
// layout is the one heightForWidth then finds instead of a second one at Qt's default width.
void fitToWidth(QWidget *row, qreal width)
{
    if (row->width() != pixelWidth(width))
        row->resize(pixelWidth(width), std::max(1, row->height()));
}

// Rows that measure: each kind's own widget, configured and asked for its height. They are never
// shown; heightForWidth runs the same layout function the shown row runs.
template<class W> W *prototype(QPointer<W> &slot)
{
    if (!slot)
        slot = new W;
    return slot.data();
}

struct Prototypes {
    QPointer<MessageView> message;
    QPointer<AssistantMessageRowView> assistant;
    QPointer<ToolMessageView> tool;
    QPointer<PermissionCardView> permission;
    QPointer<SubagentCardView> subagent;
    QPointer<ToolGroupView> group;
    QPointer<ToolGroupItemView> item;
};

qint64 scaleKey()
{
    return qint64(std::lround(design::DesignScale::shared().textSizeScale() * 1000));
}

// Rows pick up a new text size on their next render turn; measuring happens now, so prototypes
// made at another size are replaced.
Prototypes &prototypes()
{
    static Prototypes p;
    static qint64 scale = scaleKey();
    if (scale != scaleKey()) {
        scale = scaleKey();
        delete p.message;
        delete p.assistant;
        delete p.tool;
        delete p.permission;
        delete p.subagent;
        delete p.group;
        delete p.item;
    }
    return p;
}

template<class W> qreal measureWith(QPointer<W> &slot, const store::Ref<Message> &message, qreal width)
{
    ++g_measures;
    W *row = prototype(slot);
    fitToWidth(row, width);
    row->setMessage(message);
    return row->heightForWidth(pixelWidth(width));
}

} // namespace

uint qHash(const MessageHeightCalculator::CacheKey &key, uint seed)
{
    uint h = ::qHash(key.messageId, seed);
    h = 31 * h + ::qHash(key.contentHash);
    h = 31 * h + ::qHash(key.width);
    return 31 * h + ::qHash(key.scale);
}

MessageHeightCalculator::CacheKey MessageHeightCalculator::cacheKey(const Message &message, qreal width)
{
    return { message.id(), contentHash(message), qint64(std::trunc(width)), scaleKey() };
}

void MessageHeightCalculator::storeHeight(qreal height, const CacheKey &key)
{
    Cache &c = cache();
    // A long reply's height moves as its text on screen is laid out: it replaces the one stored.
    if (const auto found = c.heights.find(key); found != c.heights.end()) {
        *found = height;
        return;
    }
    c.heights.insert(key, height);
    c.order.push_back(key);
    while (c.heights.size() > capacity && !c.order.empty()) {
        c.heights.remove(c.order.front());
        c.order.pop_front();
    }
}

std::optional<qreal> MessageHeightCalculator::cachedHeight(const CacheKey &key)
{
    const Cache &c = cache();
    const auto found = c.heights.constFind(key);
    if (found == c.heights.constEnd())
        return std::nullopt;
    return *found;
}

void MessageHeightCalculator::invalidate(const QUuid &messageId)
{
    Cache &c = cache();
    for (auto it = c.heights.begin(); it != c.heights.end();) {
        if (it.key().messageId == messageId)
            it = c.heights.erase(it);
        else
            ++it;
    }
    c.order.erase(std::remove_if(c.order.begin(), c.order.end(), [&](const Key &k) { return k.messageId == messageId; }),
                  c.order.end());
}

void MessageHeightCalculator::clearCache()
{
    cache().heights.clear();
    cache().order.clear();
}

int MessageHeightCalculator::cacheSize()
{
    return int(cache().heights.size());
}

std::deque<MessageHeightCalculator::CacheKey> MessageHeightCalculator::cacheOrder()
{
    return cache().order;
}

qint64 MessageHeightCalculator::measureCount()
{
    return g_measures;
}

qint64 MessageHeightCalculator::hashedCharacterCount()
{
    return g_hashedCharacters;
}

qreal MessageHeightCalculator::height(const store::Ref<Message> &message, qreal width)
{
    if (message->role() == MessageRole::assistant) {
        if (width <= 0)
            return RowMetrics::rowCopyExtra;
        ++g_measures;
        AssistantMessageRowView *row = prototype(prototypes().assistant);
        // As the transcript's own rows measure.
        row->setDefersLongText(true);
        fitToWidth(row, width);
        // With its generation: the outline the shown row grew for this text is picked up.
        row->configure(message->content(), !message->isComplete(), message->valueGeneration());
        const qreal measured = row->heightForWidth(pixelWidth(width));
        // The measuring row keeps no copy of the reply's blocks.
        row->configure(QString(), false);
        return measured;
    }
    // A tool call is measured by the call row itself, which reads its expansion on every message.
    if (message->role() == MessageRole::tool)
        return measureWith(prototypes().tool, message, width);
    return measureWith(prototypes().message, message, width);
}

qreal MessageHeightCalculator::permissionHeight(const store::Ref<Message> &message, qreal width)
{
    const CacheKey key = cacheKey(*message, std::max(width, minimumWidth));
    if (const auto cached = cachedHeight(key))
        return *cached;
    const qreal h = measureWith(prototypes().permission, message, std::max(width, minimumWidth));
    storeHeight(h, key);
    return h;
}

qreal MessageHeightCalculator::subagentHeight(const store::Ref<Message> &message, qreal width)
{
    // One line whatever the text: the card is as tall as its tallest part at this scale.
    return measureWith(prototypes().subagent, message, width);
}

qreal MessageHeightCalculator::toolGroupHeight(const ToolGroup &group, qreal width)
{
    ++g_measures;
    ToolGroupView *row = prototype(prototypes().group);
    row->setGroup(group);
    return row->heightForWidth(pixelWidth(width));
}

qreal MessageHeightCalculator::toolGroupItemHeight(const store::Ref<Message> &message, qreal width)
{
    return measureWith(prototypes().item, message, std::max(width, minimumWidth));
}

qreal MessageHeightCalculator::heightForDisplayItem(const ChatDisplayItem &item, qreal width)
{
    if (item.kind == ChatDisplayItem::Kind::toolGroup)
        return toolGroupHeight(item.group, width);
    const store::Ref<Message> &message = item.message;
    if (!message)
        return rowMinimum;
    if (isPermission(message->contentType()))
        return permissionHeight(message, width);
    const qreal w = std::max(width, minimumWidth);
    const CacheKey key = cacheKey(*message, w);
    if (const auto cached = cachedHeight(key))
        return *cached;
    const qreal h = message->contentType() == MessageContentType::subagentCard ? subagentHeight(message, w)
                                                                                : height(message, w);
    storeHeight(h, key);
    return h;
}

qreal MessageHeightCalculator::estimatedHeight(const ChatDisplayItem &item, qreal width)
{
    if (item.kind == ChatDisplayItem::Kind::toolGroup || !item.message)
        return rowMinimum + 8;
    const Message &message = *item.message;
    const qreal w = std::max(width, minimumWidth);
    if (const auto cached = cachedHeight(cacheKey(message, w)))
        return *cached;
    // Average glyph advance and line height of the body font, per scale.
    static qint64 metricsScale = -1;
    static qreal charWidth = 7;
    static qreal lineHeight = 17;
    const qint64 scale = scaleKey();
    if (scale != metricsScale) {
        const QFontMetricsF metrics(design::designFont(RowMetrics::replyBaseFont, QFont::Normal));
        charWidth = std::max<qreal>(1, metrics.averageCharWidth());
        lineHeight = metrics.lineSpacing();
        metricsScale = scale;
    }
    const auto lines = [&](qreal textWidth) {
        return std::ceil(message.content().size() * charWidth / std::max<qreal>(textWidth, charWidth));
    };
    switch (message.role()) {
    case MessageRole::assistant:
        return lines(w - 2 * RowMetrics::blockInsetH) * lineHeight + RowMetrics::rowCopyExtra;
    case MessageRole::user:
        return lines(std::min<qreal>(RowMetrics::bubbleMaxWidth, w) - 2 * RowMetrics::bubblePaddingH) * lineHeight
            + 2 * RowMetrics::bubblePaddingV + RowMetrics::copyLineHeight;
    case MessageRole::system:
        return lines(w - 2 * RowMetrics::systemInsetH) * lineHeight + 2 * RowMetrics::systemInsetV;
    case MessageRole::thinking:
    case MessageRole::tool:
        break;
    }
    return rowMinimum;
}

} // namespace corvane::transcript
