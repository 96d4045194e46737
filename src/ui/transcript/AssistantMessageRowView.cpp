#include "ui/transcript/AssistantMessageRowView.h"

#include "ui/design/KestoNSButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/AssistantMessageBlockView.h"
#include "ui/transcript/RowMetrics.h"

#include <array>

namespace corvane::transcript {

namespace {
const QLatin1String kMarkerStart("[CORVANE:");
const QLatin1String kFeedbackBegin("[CORVANE:REVIEW_FEEDBACK_BEGIN]");
const QLatin1String kFeedbackEnd("[CORVANE:REVIEW_FEEDBACK_END]");

qint64 g_charactersTaken = 0;

// Looks for the bracket alone, which is a fast scan even through a long reply.
bool hasCoordinatorMarker(QStringView text)
{
    g_charactersTaken += text.size();
    for (qsizetype at = text.indexOf(QLatin1Char('[')); at >= 0; at = text.indexOf(QLatin1Char('['), at + 1)) {
        if (text.mid(at).startsWith(kMarkerStart))
            return true;
    }
    return false;
}

// What rows found scanning texts for markers, by the record generation a text was read at: while
// the generation stays the text only grew, so a row taking it anew (the row measuring it, or the
// chat shown again while it streams) scans only what came after. Only long texts are kept, so a
// chat of many short replies shown in between does not push a long one out.
constexpr qsizetype kRememberedScanLength = 64 * 1024;
struct MarkerScan {
    quint64 generation = 0;
    qsizetype length = 0;
    bool found = false;
};
std::array<MarkerScan, 8> g_markerScans;
size_t g_nextMarkerScan = 0;

void rememberMarkerScan(quint64 generation, qsizetype length, bool found)
{
    if (generation == 0 || length < kRememberedScanLength)
        return;
    for (MarkerScan &scan : g_markerScans) {
        if (scan.generation == generation) {
            scan = MarkerScan { generation, length, found };
            return;
        }
    }
    g_markerScans[g_nextMarkerScan] = MarkerScan { generation, length, found };
    g_nextMarkerScan = (g_nextMarkerScan + 1) % g_markerScans.size();
}

// Whether `text`, read at `generation`, holds a marker.
bool holdsMarker(const QString &text, quint64 generation)
{
    qsizetype from = 0;
    if (generation != 0) {
        for (const MarkerScan &scan : g_markerScans) {
            if (scan.generation != generation || scan.length > text.size())
                continue;
            if (scan.found)
                return true;
            // A marker may begin before what was scanned and end after it.
            from = std::max<qsizetype>(0, scan.length - (kMarkerStart.size() - 1));
            break;
        }
    }
    const bool found = hasCoordinatorMarker(QStringView(text).mid(from));
    rememberMarkerScan(generation, text.size(), found);
    return found;
}
} // namespace

AssistantMessageRowView::AssistantMessageRowView(QWidget *parent)
    : RowWidget(parent)
    , m_blockView(new AssistantMessageBlockView(this))
    , m_copyButton(new design::KestoNSButton(
          design::KestoButtonStyle::toolbar(design::HoverButtonSize::small, design::ToolbarTint::secondary()),
          QStringLiteral("doc.on.doc"), QString(), QStringLiteral("Copy message"), this))
    , m_feedback(new CopyFeedback(this, true))
{
    fadeWidget(m_copyButton, false);
    connect(m_copyButton, &QAbstractButton::clicked, this, &AssistantMessageRowView::copyTapped);
    connect(m_feedback, &CopyFeedback::copiedChanged, this, &AssistantMessageRowView::showCopied);
    connect(m_blockView, &AssistantMessageBlockView::heightInvalidated, this, [this] {
        relayout();
        Q_EMIT heightInvalidated();
    });
    m_deferredRender.setSingleShot(true);
    connect(&m_deferredRender, &QTimer::timeout, this, [this] { rerender(); });
    observeRender([this] { render(); });
}

void AssistantMessageRowView::setMessage(store::Ref<Message> message)
{
    if (message != m_message) {
        m_lending.cancel();
        m_lent.cancel();
        m_lentContent = false;
        if (message) {
            // Were the blocks to keep sharing the text while it grows, every piece of a streaming
            // reply would copy all of it.
            m_lending = store::observe(
                message, { Message::Fields::content }, this,
                [this](int) {
                    if (m_message && m_message->writesTextInPlace(Message::Fields::content))
                        m_lentContent = m_blockView->lendContent(m_message->content());
                },
                store::ChangePhase::WillChange);
            m_lent = store::observe(message, { Message::Fields::content }, this, [this](int) {
                if (std::exchange(m_lentContent, false) && m_message)
                    m_blockView->takeContentBack(m_message->content());
            });
        }
    }
    m_message = std::move(message);
    // Shown now: the caller (the transcript's coalesced row refresh) measures the row next.
    m_renderNow = true;
    rerender();
    m_renderNow = false;
}

void AssistantMessageRowView::render()
{
    if (!m_message)
        return;
    // Read under observation either way, so the next change renders again. The copy shares the
    // record's text and is gone before the record grows again.
    const QString content = m_message->content();
    const bool streaming = !m_message->isComplete();
    if (streaming && !m_renderNow && m_blockView->isStreaming() && m_lastConfigured.isValid()) {
        const qint64 elapsed = m_lastConfigured.elapsed();
        if (elapsed < streamRenderIntervalMs) {
            if (!m_deferredRender.isActive())
                m_deferredRender.start(int(streamRenderIntervalMs - elapsed) + 1);
            return;
        }
    }
    take(content, m_message->valueGeneration(), streaming);
}

QString AssistantMessageRowView::currentContent() const
{
    return m_blockView->content();
}

qint64 AssistantMessageRowView::charactersTaken()
{
    return g_charactersTaken;
}

bool AssistantMessageRowView::isShowing(const Message &message) const
{
    // Told by the generation and the length alone: no characters are compared.
    return m_rawGeneration != 0 && m_rawGeneration == message.valueGeneration()
        && m_rawLength == message.content().size() && m_blockView->isStreaming() == !message.isComplete();
}

void AssistantMessageRowView::configure(const QString &content, bool isStreaming, quint64 generation)
{
    take(content, generation, isStreaming);
}

void AssistantMessageRowView::take(const QString &content, quint64 generation, bool isStreaming)
{
    m_deferredRender.stop();
    m_lastConfigured.start();
    // The generation names this text and what appends make of it, for the outline views share.
    m_blockView->setTextKey(generation);
    const bool sameStreaming = isStreaming == m_blockView->isStreaming();
    // The string the blocks hold, grown in place since (a write of another field gives the
    // message a new generation, not its text): what shows is its start.
    const bool sameString = m_blockView->sharesString(content);
    const bool grown = !m_rawHadMarker && content.size() >= m_rawLength
        && (sameString || (generation != 0 && generation == m_rawGeneration));
    if (grown && content.size() == m_rawLength && sameStreaming) {
        m_rawGeneration = generation;
        rememberMarkerScan(generation, content.size(), false);
        return;
    }
    // A marker may begin before the delta and end in it.
    const qsizetype overlap = kMarkerStart.size() - 1;
    if (grown
        && !hasCoordinatorMarker(QStringView(content).mid(std::max<qsizetype>(0, m_rawLength - overlap)))) {
        g_charactersTaken += content.size() - m_rawLength;
        m_rawGeneration = generation;
        m_rawLength = content.size();
        rememberMarkerScan(generation, content.size(), false);
        m_blockView->setStreaming(isStreaming);
        m_blockView->growContent(content);
    } else {
        m_rawGeneration = generation;
        m_rawLength = content.size();
        m_rawHadMarker = holdsMarker(content, generation);
        if (m_rawHadMarker)
            m_blockView->setTextKey(0);
        // Without markers the blocks share the message's own string: nothing is copied.
        const QString shown = m_rawHadMarker ? stripCoordinatorMarkers(content) : content;
        if (m_rawHadMarker)
            g_charactersTaken += shown.size();
        // A render turn that finds what a measure already gave the row changes nothing.
        const bool same = m_blockView->shows(shown);
        if (same && sameStreaming)
            return;
        m_blockView->setStreaming(isStreaming);
        if (same)
            m_blockView->adoptContent(shown); // the reply's end: compared once, not twice
        else
            m_blockView->setContent(shown);
    }
    m_feedback->cancel();
    showCopied(false);
    fadeWidget(m_copyButton, false);
    relayout();
}

void AssistantMessageRowView::showCopied(bool copied)
{
    m_copyButton->setIconName(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copyButton->setToolTip(copied ? QStringLiteral("Copied") : QStringLiteral("Copy message"));
}

void AssistantMessageRowView::copyTapped()
{
    m_feedback->copy(m_blockView->content());
}

void AssistantMessageRowView::setDefersLongText(bool defers)
{
    m_blockView->setDefersLongText(defers);
}

bool AssistantMessageRowView::settle(int width, int top, int bottom, int anchorY, int *grownAbove)
{
    // The blocks stand at the row's top.
    m_blockView->heightForWidth(width);
    const bool changed = m_blockView->settle(top, bottom, anchorY, grownAbove);
    // Given a height measured before it took the reply (a long reply's estimate, or the one it
    // had when it showed before), the row stands otherwise than its blocks: its host measures
    // it again, or what shows would lie past its blocks.
    return changed || (m_blockView->isDeferred() && width == this->width() && doLayout(width, false) != height());
}

bool AssistantMessageRowView::wantsSettle() const
{
    return m_blockView->wantsSettle();
}

std::optional<RowWidget::TextPlace> AssistantMessageRowView::textPlaceAt(int y, int *lineTop) const
{
    // The blocks stand at the row's top; below them is only the copy button.
    return m_blockView->textPlaceAt(std::min(y, m_blockView->height() - 1), lineTop);
}

std::optional<int> AssistantMessageRowView::textPlaceTop(const TextPlace &place, int width) const
{
    return m_blockView->textPlaceTop(place, width);
}

int AssistantMessageRowView::doLayout(int width, bool apply) const
{
    const int blockHeight = m_blockView->heightForWidth(width);
    if (apply) {
        m_blockView->setGeometry(0, 0, width, blockHeight);
        m_copyButton->setGeometry(RowMetrics::rowInsetH, blockHeight + RowMetrics::rowCopyTop, RowMetrics::rowCopySide,
                                  RowMetrics::rowCopySide);
    }
    return blockHeight + RowMetrics::rowCopyExtra;
}



std::optional<QString> AssistantMessageRowView::replaceCoordinatorMarkers(const QString &line)
{
    static const QHash<QString, QString> sentences {
        { QStringLiteral("[CORVANE:REVIEW_VERDICT=approved]"),
          QStringLiteral("_Reviewer approved \u2014 awaiting your final decision in the inspector._") },
        { QStringLiteral("[CORVANE:REVIEW_VERDICT=needs_changes]"),
          QStringLiteral("_Reviewer requested changes \u2014 coordinator will iterate._") },
        { QStringLiteral("[CORVANE:REVIEW_VERDICT=rejected]"), QStringLiteral("_Reviewer rejected the changes._") },
        { QStringLiteral("[CORVANE:READY_FOR_VALIDATION]"),
          QStringLiteral("_Implementation complete \u2014 running quality gates._") },
    };
    const auto found = sentences.constFind(line);
    if (found == sentences.constEnd())
        return std::nullopt;
    return *found;
}

QString AssistantMessageRowView::stripCoordinatorMarkers(const QString &text)
{
    if (!hasCoordinatorMarker(text))
        return text;
    QStringList kept;
    bool inFeedback = false;
    std::optional<QString> marker;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString t = trimmedSpaces(line);
        if (inFeedback) {
            if (t == kFeedbackEnd)
                inFeedback = false;
            continue;
        }
        if (t == kFeedbackBegin) {
            inFeedback = true;
            continue;
        }
        if (t.startsWith(kMarkerStart) && t.endsWith(QLatin1Char(']'))) {
            marker = t;
            continue;
        }
        // Runs of blank lines shrink to one.
        const bool blank = t.isEmpty();
        if (blank && !kept.isEmpty() && trimmedSpaces(kept.last()).isEmpty())
            continue;
        kept.append(line);
    }
    while (!kept.isEmpty() && trimmedSpaces(kept.first()).isEmpty())
        kept.removeFirst();
    while (!kept.isEmpty() && trimmedSpaces(kept.last()).isEmpty())
        kept.removeLast();
    const QString joined = kept.join(QLatin1Char('\n'));
    if (!joined.isEmpty())
        return joined;
    if (!marker)
        return {};
    return replaceCoordinatorMarkers(*marker).value_or(QString());
}

void AssistantMessageRowView::hoverChanged()
{
    fadeWidget(m_copyButton, isHovering());
}

} // namespace corvane::transcript