#pragma once

#include "model/Message.h"
#include "platform/store/Record.h"
#include "ui/transcript/ChatDisplayItem.h"

#include <QHash>
#include <QUuid>

#include <cstdint>
#include <deque>

namespace corvane::transcript {

// Row heights of the transcript, measured by the rows' own layout so that a row widget is exactly
// as tall as its estimate, and cached per message, content, expansion, whole-pixel width and
// text-size scale. Main thread only; the state is process-wide.
class MessageHeightCalculator
{
public:
    struct CacheKey {
        QUuid messageId;
        qint64 contentHash = 0;
        qint64 width = 0;
        // Text-size scale in thousandths: fonts grow with it, so a height measured at another
        // scale is stale.
        qint64 scale = 1000;

        bool operator==(const CacheKey &other) const
        {
            return messageId == other.messageId && contentHash == other.contentHash && width == other.width
                && scale == other.scale;
        }
    };

    static constexpr int capacity = 2000;
    static constexpr qreal minimumWidth = 200;
    // The least height of a transcript row; a subagent row is exactly this tall at scale 1.
    static constexpr qreal rowMinimum = 40;

    static CacheKey cacheKey(const Message &message, qreal width);
    static void storeHeight(qreal height, const CacheKey &key);
    static std::optional<qreal> cachedHeight(const CacheKey &key);
    static void invalidate(const QUuid &messageId);
    static void clearCache();
    static int cacheSize();
    // Oldest first.
    static std::deque<CacheKey> cacheOrder();

    // Uncached height of a single message's row at `width`, by role.
    static qreal height(const store::Ref<Message> &message, qreal width);
    static qreal permissionHeight(const store::Ref<Message> &message, qreal width);
    static qreal subagentHeight(const store::Ref<Message> &message, qreal width);
    static qreal toolGroupHeight(const ToolGroup &group, qreal width);
    static qreal toolGroupItemHeight(const store::Ref<Message> &message, qreal width);

    // The height query of the transcript for one display item, in the order the rows are built.
    static qreal heightForDisplayItem(const ChatDisplayItem &item, qreal width);
    // A cheap guess without text layout for rows not yet measured: the cached height when there
    // is one, else a line count from the text's length.
    static qreal estimatedHeight(const ChatDisplayItem &item, qreal width);

    // Rows measured since start (exact measures, not cache hits); for tests and benchmarks.
    static qint64 measureCount();
    // Characters of message texts read to key the cache since start; for tests and benchmarks.
    static qint64 hashedCharacterCount();
};

uint qHash(const MessageHeightCalculator::CacheKey &key, uint seed = 0);

} // namespace corvane::transcript
