#include "ui/transcript/TranscriptView.h"

#include "ui/design/DesignTokens.h"
#include "ui/transcript/ChatSwipeRevealState.h"
#include "ui/transcript/KestoChatRowView.h"
#include "ui/transcript/RowParts.h"
#include "ui/transcript/TimestampBadgeView.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvane::transcript {

namespace {
constexpr qreal kRowMinimum = 40;
constexpr qreal kSwipeStart = 4;
constexpr qreal kSwipeDominance = 1.4;
constexpr int kScrollStep = 20;

// A scroll bar that repaints only when what it shows moves: a reply streaming at the end of a
// long chat changes the range and the value at every refresh while the thumb, at its least
// length and at the bottom, stays where it is. The range and the value move one after the other,
// so the thumb is compared once both have moved, in the next turn of the loop.
class StillThumbScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override
    {
        if ((change != SliderValueChange && change != SliderRangeChange && change != SliderStepsChange)
            || flashes()) {
            QScrollBar::sliderChange(change);
            return;
        }
        if (m_checkQueued)
            return;
        m_checkQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_checkQueued = false;
                if (shown() != m_painted)
                    update();
            },
            Qt::QueuedConnection);
    }

    void paintEvent(QPaintEvent *event) override
    {
        m_painted = shown();
        QScrollBar::paintEvent(event);
    }

private:
    // A style whose bar shows for a moment at each scroll repaints at each change.
    bool flashes() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this) != 0;
    }

    // The thumb's place, and whether the bar is at either end (a style may draw its arrows
    // disabled there).
    struct Shown {
        QRect thumb;
        bool atStart = false;
        bool atEnd = false;
        bool operator!=(const Shown &other) const
        {
            return thumb != other.thumb || atStart != other.atStart || atEnd != other.atEnd;
        }
    };
    Shown shown() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return { style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                 value() == minimum(), value() == maximum() };
    }

    Shown m_painted;
    bool m_checkQueued = false;
};
} // namespace

TranscriptView::TranscriptView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_swipe(new ChatSwipeRevealState(nullptr, this))
    , m_barTopSpace(new QWidget)
    , m_barBottomSpace(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBar(new StillThumbScrollBar(Qt::Vertical));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(kScrollStep);
    // Empty room above and below the bar inside its column, sized by setScrollBarInsets.
    for (QWidget *space : { m_barTopSpace, m_barBottomSpace }) {
        space->setFixedHeight(0);
        space->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    addScrollBarWidget(m_barTopSpace, Qt::AlignTop);
    addScrollBarWidget(m_barBottomSpace, Qt::AlignBottom);
    viewport()->setAutoFillBackground(false);
    updateViewportOpacity();
    m_refineTimer.setSingleShot(true);
    connect(&m_refineTimer, &QTimer::timeout, this, [this] {
        if (refineNearStep())
            m_refineTimer.start(0);
    });
    connect(m_swipe, &ChatSwipeRevealState::offsetChanged, this, &TranscriptView::applyOffset);
    // Measured once the rows have taken the new size: they follow it in their own slots, which
    // may run after this one; measuring now would keep the old text's heights.
    // The line at the top is taken before any row has the new size.
    connect(&design::DesignScale::shared(), &design::DesignScale::textSizeScaleChanged, this,
            &TranscriptView::holdReadingPlace);
    connect(&design::DesignScale::shared(), &design::DesignScale::textSizeScaleChanged, this,
            &TranscriptView::queueRemeasure);
}

TranscriptView::~TranscriptView()
{
    qApp->removeEventFilter(this);
}

void TranscriptView::setDataSource(TranscriptDataSource *source)
{
    m_source = source;
    for (KestoChatRowView *container : std::as_const(m_live))
        delete container;
    m_live.clear();
    for (auto &pool : m_pool)
        qDeleteAll(pool);
    m_pool.clear();
    m_pooled = 0;
    m_heights.clear();
    m_exact.clear();
    m_keys.clear();
    m_inexact = 0;
    unpin();
    reloadData();
}

void TranscriptView::setContentInsets(int top, int bottom)
{
    if (top == m_topInset && bottom == m_bottomInset)
        return;
    const Anchor anchor = captureAnchor();
    m_topInset = top;
    m_bottomInset = bottom;
    updateScrollRange();
    restoreAnchor(anchor);
    layoutRows();
}

void TranscriptView::setScrollBarInsets(int top, int bottom)
{
    m_barTopSpace->setFixedHeight(std::max(0, top));
    m_barBottomSpace->setFixedHeight(std::max(0, bottom));
}

void TranscriptView::setViewportTop(int top)
{
    top = std::max(0, top);
    const int old = viewportTop();
    if (top == old)
        return;
    // The top row keeps its place in the view (the viewport's resize keeps it in the viewport); a
    // jump's row stays at the top of the view.
    Anchor anchor = captureAnchor();
    if (!anchor.pinned)
        anchor.screenY += old - top;
    setViewportMargins(0, top, 0, 0);
    restoreAnchor(anchor);
    layoutRows();
}

// --- heights ---

qreal TranscriptView::validated(qreal height, int row)
{
    if (!std::isfinite(height) || height <= 0) {
        if (!m_loggedBadHeight) {
            m_loggedBadHeight = true;
            qWarning().noquote() << "[Transcript] Row" << row << "reported an unusable height; using the row minimum";
        }
        return kRowMinimum;
    }
    return std::max(height, kRowMinimum);
}

void TranscriptView::setHeight(int row, qreal height, bool exact)
{
    const bool wasExact = m_exact[size_t(row)] == m_generation;
    if (exact != wasExact)
        m_inexact += exact ? -1 : 1;
    m_exact[size_t(row)] = exact ? m_generation : 0;
    if (m_heights[size_t(row)] != height) {
        m_heights[size_t(row)] = height;
        markDirty(row);
    }
}

qreal TranscriptView::measure(int row)
{
    ++m_exactMeasures;
    followLayoutWidth();
    const qreal h = validated(m_source->heightForRow(row, layoutWidth()), row);
    setHeight(row, h, true);
    return h;
}

bool TranscriptView::followLayoutWidth()
{
    const int width = layoutWidth();
    if (m_measuredWidth >= 0 && std::abs(width - m_measuredWidth) <= 1)
        return false;
    // The first width, or another one: heights of the old width are estimates from now on, and
    // are measured again where they show (and near, later).
    const bool had = m_measuredWidth >= 0;
    m_measuredWidth = width;
    if (!had && rowCount() == 0)
        return false;
    ++m_generation;
    m_inexact = rowCount();
    m_widthMoved = true;
    return true;
}

int TranscriptView::layoutWidth() const
{
    int width = viewport()->width();
    // The bar comes or goes a turn after the range asks for it (a transient one takes no room):
    // rows are measured and placed at the width they will show at, not at each in turn.
    const QScrollBar *bar = verticalScrollBar();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
        && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar)) {
        const bool needed = bar->maximum() > 0;
        if (needed != bar->isVisibleTo(this))
            width += needed ? -bar->sizeHint().width() : bar->sizeHint().width();
    }
    return std::max(1, width);
}

void TranscriptView::markDirty(int row)
{
    m_dirtyFrom = std::min(m_dirtyFrom, row);
}

void TranscriptView::rebuildOffsets() const
{
    const size_t n = m_heights.size();
    if (m_offsets.size() != n + 1) {
        m_offsets.resize(n + 1);
        m_dirtyFrom = 0;
    }
    if (m_dirtyFrom >= int(n) + 1)
        return;
    m_offsets[0] = 0;
    for (size_t i = size_t(std::max(m_dirtyFrom, 0)); i < n; ++i)
        m_offsets[i + 1] = m_offsets[i] + m_heights[i] + rowSpacing;
    m_dirtyFrom = int(n) + 1;
}

qreal TranscriptView::rowHeight(int row) const
{
    return row >= 0 && row < rowCount() ? m_heights[size_t(row)] : kRowMinimum;
}

bool TranscriptView::isRowExact(int row) const
{
    return row >= 0 && row < rowCount() && m_exact[size_t(row)] == m_generation;
}

qreal TranscriptView::rowTop(int row) const
{
    rebuildOffsets();
    row = std::clamp(row, 0, rowCount());
    return m_topInset + m_offsets[size_t(row)];
}

qreal TranscriptView::contentHeight() const
{
    rebuildOffsets();
    const int n = rowCount();
    const qreal rows = n > 0 ? m_offsets[size_t(n)] - rowSpacing : 0;
    return m_topInset + rows + m_bottomInset;
}

int TranscriptView::rowAt(qreal contentY) const
{
    const int n = rowCount();
    if (n == 0)
        return -1;
    rebuildOffsets();
    const qreal y = contentY - m_topInset;
    const auto it = std::upper_bound(m_offsets.begin(), m_offsets.begin() + n, y);
    return std::clamp(int(it - m_offsets.begin()) - 1, 0, n - 1);
}

std::pair<int, int> TranscriptView::visibleRange() const
{
    if (rowCount() == 0)
        return { -1, -1 };
    const int top = scrollOffset();
    return { rowAt(top), rowAt(top + std::max(1, viewport()->height()) - 1) };
}

std::pair<int, int> TranscriptView::overscanRange() const
{
    if (rowCount() == 0)
        return { -1, -1 };
    const int top = scrollOffset();
    const int screen = std::max(1, viewport()->height());
    return { rowAt(top - screen), rowAt(top + 2 * screen - 1) };
}

// --- scrolling ---

int TranscriptView::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void TranscriptView::setScrollOffset(int offset)
{
    verticalScrollBar()->setValue(offset);
}

qreal TranscriptView::distanceFromBottom() const
{
    return std::max<qreal>(0, contentHeight() - viewport()->height() - scrollOffset());
}

void TranscriptView::updateScrollRange()
{
    const int maximum = std::max(0, int(std::ceil(contentHeight())) - viewport()->height());
    const bool adjusting = m_adjustingScroll;
    m_adjustingScroll = true;
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
    verticalScrollBar()->setRange(0, maximum);
    m_adjustingScroll = adjusting;
}

void TranscriptView::setFollowing(bool following)
{
    m_following = following;
    if (following)
        unpin();
}

void TranscriptView::unpin()
{
    m_pinnedKey = QUuid();
    m_pinnedRow = -1;
    m_heldPlace.reset();
}

void TranscriptView::holdReadingPlace()
{
    // The first place stands: after it the rows are on their way to the new layout.
    if (m_heldPlace || !m_source)
        return;
    Anchor anchor = captureAnchor();
    if (anchor.bottom || anchor.pinned || anchor.dragged || anchor.row < 0)
        return;
    // The line just below what floats over the top of the rows.
    const int probe = scrollOffset() + std::clamp(m_topInset, 0, std::max(0, viewport()->height() - 1));
    const int row = rowAt(probe);
    const auto *widget = qobject_cast<const RowWidget *>(rowWidget(row));
    if (!widget)
        return;
    const qreal top = rowTop(row);
    int lineTop = 0;
    const std::optional<RowWidget::TextPlace> place = widget->textPlaceAt(int(std::floor(probe - top)), &lineTop);
    if (!place)
        return;
    anchor.row = row;
    anchor.key = m_keys[size_t(row)];
    anchor.screenY = top - scrollOffset();
    anchor.place = place;
    anchor.placeScreenY = top + lineTop - scrollOffset();
    m_heldPlace = anchor;
}

std::optional<int> TranscriptView::textPlaceTop(int row, const RowWidget::TextPlace &place) const
{
    const auto *widget = qobject_cast<const RowWidget *>(rowWidget(row));
    if (!widget)
        return std::nullopt;
    return widget->textPlaceTop(place, layoutWidth());
}

TranscriptView::Anchor TranscriptView::captureAnchor() const
{
    Anchor anchor;
    if (m_following) {
        anchor.bottom = true;
        return anchor;
    }
    if (m_pinnedRow >= 0) {
        anchor.row = m_pinnedRow;
        anchor.key = m_pinnedKey;
        anchor.pinned = true;
        return anchor;
    }
    const QScrollBar *bar = verticalScrollBar();
    if (bar->isSliderDown() && bar->maximum() > 0) {
        anchor.dragged = true;
        anchor.fraction = qreal(bar->value()) / bar->maximum();
        return anchor;
    }
    // A new text size, width or look came: the line that was at the top stays there, whatever
    // its row and the rows above it measure now, until the user scrolls.
    if (m_heldPlace)
        return *m_heldPlace;
    anchor.row = visibleRange().first;
    if (anchor.row >= 0) {
        anchor.key = m_keys[size_t(anchor.row)];
        anchor.screenY = rowTop(anchor.row) - scrollOffset();
    }
    return anchor;
}

void TranscriptView::restoreAnchor(const Anchor &anchor)
{
    const bool adjusting = m_adjustingScroll;
    // A range that shrinks under the offset moves it, which is no scroll of the user's.
    m_adjustingScroll = true;
    updateScrollRange();
    int row = anchor.pinned ? m_pinnedRow : anchor.row;
    // Rows came or went since the anchor was taken: its row is found again by its key.
    if (!anchor.key.isNull() && (row < 0 || row >= rowCount() || m_keys[size_t(row)] != anchor.key)) {
        const auto found = std::find(m_keys.begin(), m_keys.end(), anchor.key);
        row = found == m_keys.end() ? -1 : int(found - m_keys.begin());
    }
    // A held place whose row went holds nothing more.
    if (anchor.place && row < 0)
        m_heldPlace.reset();
    std::optional<int> placeTop;
    if (anchor.place && row >= 0 && row < rowCount())
        placeTop = textPlaceTop(row, *anchor.place);
    if (anchor.bottom)
        setScrollOffset(verticalScrollBar()->maximum());
    else if (anchor.dragged)
        setScrollOffset(int(std::lround(anchor.fraction * verticalScrollBar()->maximum())));
    else if (anchor.pinned && row >= 0)
        setScrollOffset(int(std::lround(rowTop(row) - m_topInset)));
    else if (placeTop)
        setScrollOffset(int(std::lround(rowTop(row) + *placeTop - anchor.placeScreenY)));
    else if (row >= 0 && row < rowCount())
        setScrollOffset(int(std::lround(rowTop(row) - anchor.screenY)));
    m_adjustingScroll = adjusting;
}

void TranscriptView::updateFollowing()
{
    const bool following = distanceFromBottom() < followDistance;
    if (following == m_following)
        return;
    m_following = following;
    Q_EMIT followingChanged(following);
}

void TranscriptView::scrollContentsBy(int, int)
{
    if (!m_adjustingScroll && !m_scrollAnimation) {
        // The user scrolled: a jump's row is no longer held.
        unpin();
        updateFollowing();
    }
    layoutRows();
}

void TranscriptView::scrollToBottom(bool animated)
{
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    setFollowing(true);
    updateScrollRange();
    const int target = verticalScrollBar()->maximum();
    if (!animated || !isVisible()) {
        setScrollOffset(target);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(scrollAnimationMs);
    animation->setStartValue(scrollOffset());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setScrollOffset(v.toInt()); });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        // Content may have grown while the animation ran.
        updateScrollRange();
        setScrollOffset(verticalScrollBar()->maximum());
    });
    m_scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TranscriptView::scrollToRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    m_following = false;
    m_heldPlace.reset();
    // The row's top counts the estimates above it, and measuring the rows around it (now, in idle
    // slices, or as the chat's rows load) moves it: every pass that moves rows puts it back at
    // the top, until the user scrolls.
    m_pinnedKey = m_keys[size_t(row)];
    m_pinnedRow = row;
    Anchor anchor;
    anchor.row = row;
    anchor.key = m_pinnedKey;
    anchor.pinned = true;
    const bool adjusting = m_adjustingScroll;
    m_adjustingScroll = true;
    for (int pass = 0; pass < 4; ++pass) {
        const int before = scrollOffset();
        restoreAnchor(anchor);
        if (pass > 0 && before == scrollOffset())
            break;
        layoutRows();
    }
    m_adjustingScroll = adjusting;
}

// --- data ---

void TranscriptView::reloadData()
{
    const int n = m_source ? m_source->rowCount() : 0;
    if (!m_refineTimer.isActive())
        m_refineTimer.start(refineSettleMs);
    const Anchor anchor = captureAnchor();
    const qreal width = layoutWidth();
    std::vector<QUuid> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        keys[size_t(i)] = m_source->rowKey(i);

    // The common case, rows appended after the same rows: no lookups, the old rows stay as they are.
    const size_t old = m_keys.size();
    if (size_t(n) >= old && std::equal(m_keys.begin(), m_keys.end(), keys.begin())) {
        m_heights.resize(size_t(n));
        m_exact.resize(size_t(n), 0);
        for (int i = int(old); i < n; ++i) {
            m_heights[size_t(i)] = validated(m_source->estimatedHeightForRow(i, width), i);
            ++m_inexact;
        }
        m_keys = std::move(keys);
        markDirty(int(old));
        reconfigureLive();
        updateScrollRange();
        restoreAnchor(anchor);
        layoutRows();
        return;
    }

    QHash<QUuid, int> previous;
    previous.reserve(int(m_keys.size()));
    for (size_t i = 0; i < m_keys.size(); ++i)
        previous.insert(m_keys[i], int(i));
    std::vector<qreal> heights(static_cast<size_t>(n));
    std::vector<quint32> exact(size_t(n), 0);
    QHash<int, int> moved; // old row -> new row, for rows that keep their widget
    int inexact = 0;
    for (int i = 0; i < n; ++i) {
        const auto found = previous.constFind(keys[size_t(i)]);
        if (found != previous.constEnd()) {
            heights[size_t(i)] = m_heights[size_t(*found)];
            exact[size_t(i)] = m_exact[size_t(*found)];
            moved.insert(*found, i);
        } else {
            heights[size_t(i)] = validated(m_source->estimatedHeightForRow(i, width), i);
        }
        if (exact[size_t(i)] != m_generation)
            ++inexact;
    }
    m_heights = std::move(heights);
    m_exact = std::move(exact);
    m_keys = std::move(keys);
    m_inexact = inexact;
    if (m_pinnedRow >= 0) {
        const auto pinned = std::find(m_keys.begin(), m_keys.end(), m_pinnedKey);
        if (pinned == m_keys.end())
            unpin();
        else
            m_pinnedRow = int(pinned - m_keys.begin());
    }
    m_dirtyFrom = 0;
    m_heightAnimations.clear();

    // Widgets follow their keys and are configured again; a row whose height then changes says so
    // through its layout request.
    QHash<int, KestoChatRowView *> live;
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        const auto to = moved.constFind(it.key());
        if (to != moved.constEnd() && configureLive(it.value(), *to)) {
            live.insert(*to, it.value());
        } else {
            if (to != moved.constEnd())
                setHeight(*to, m_heights[size_t(*to)], false);
            enqueue(it.value());
        }
    }
    m_live = std::move(live);
    updateScrollRange();
    restoreAnchor(anchor);
    layoutRows();
}

void TranscriptView::reloadRows(const std::vector<int> &rows)
{
    if (!m_source)
        return;
    const Anchor anchor = captureAnchor();
    for (int row : rows) {
        if (row < 0 || row >= rowCount())
            continue;
        if (KestoChatRowView *container = m_live.value(row); container && !configureLive(container, row)) {
            m_live.remove(row);
            enqueue(container);
        }
        measure(row);
    }
    restoreAnchor(anchor);
    layoutRows();
}

bool TranscriptView::configureLive(KestoChatRowView *container, int row)
{
    // A row keeps its key when its kind changes (one tool call becoming a group, a group falling
    // back to one call): its widget is of the old kind and must not be configured as the new one.
    if (m_source->reuseId(row) != container->reuseId())
        return false;
    m_source->configureRowWidget(container->content(), row);
    container->badge()->setDate(m_source->timestamp(row));
    return true;
}

void TranscriptView::reconfigureLive()
{
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (configureLive(it.value(), it.key())) {
            ++it;
            continue;
        }
        // Measured again, with a widget of its kind, when the rows are laid out.
        setHeight(it.key(), m_heights[size_t(it.key())], false);
        enqueue(it.value());
        it = m_live.erase(it);
    }
}

void TranscriptView::noteHeightChanged(int row, bool animated)
{
    if (!m_source || row < 0 || row >= rowCount())
        return;
    const qreal before = m_heights[size_t(row)];
    const Anchor anchor = captureAnchor();
    const qreal after = measure(row);
    if (animated && before != after && isVisible()) {
        if (auto running = m_heightAnimations.value(row))
            running->stop();
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(heightAnimationMs);
        animation->setStartValue(before);
        animation->setEndValue(after);
        const QUuid key = m_keys[size_t(row)];
        connect(animation, &QVariantAnimation::valueChanged, this, [this, row, key](const QVariant &v) {
            if (row >= rowCount() || m_keys[size_t(row)] != key)
                return;
            const Anchor anchor = captureAnchor();
            const bool exact = isRowExact(row);
            setHeight(row, v.toReal(), exact);
            restoreAnchor(anchor);
            layoutRows();
        });
        m_heightAnimations.insert(row, animation);
        setHeight(row, before, true);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    restoreAnchor(anchor);
    layoutRows();
    Q_EMIT rowHeightChanged(row);
}

void TranscriptView::invalidateAllHeights()
{
    if (m_source)
        m_source->heightsInvalidated();
    dropExactHeights();
}

void TranscriptView::dropExactHeights()
{
    ++m_generation;
    m_inexact = rowCount();
    const Anchor anchor = captureAnchor();
    layoutRows();
    restoreAnchor(anchor);
    scheduleRefinement();
    Q_EMIT allHeightsInvalidated();
}

QWidget *TranscriptView::rowWidget(int row) const
{
    const KestoChatRowView *container = m_live.value(row);
    return container ? container->content() : nullptr;
}

KestoChatRowView *TranscriptView::rowContainer(int row) const
{
    return m_live.value(row);
}

int TranscriptView::liveWidgetCount() const
{
    return int(m_live.size()) + m_pooled;
}

int TranscriptView::pooledWidgetCount() const
{
    return m_pooled;
}

// --- layout ---

void TranscriptView::layoutRows()
{
    // A transcript hidden behind another view (a file shown over the chat) measures and lays out
    // nothing: it does so when shown.
    if (m_layingOut || !m_source || isHidden())
        return;
    m_layingOut = true;
    // The scroll bar about to come or go, or a resize: what shows is measured at the new width.
    followLayoutWidth();
    const int width = layoutWidth();
    std::pair<int, int> range = overscanRange();
    // Rows entering the range, or carrying estimates, are measured before they show; that can
    // move the range, so settle it in a few passes.
    for (int pass = 0; pass < 4 && range.first >= 0; ++pass) {
        Anchor anchor = captureAnchor();
        bool changed = false;
        const auto [firstShown, lastShown] = visibleRange();
        for (int row = range.first; row <= range.second; ++row) {
            // A row off screen keeps its height, or its estimate, until the idle refinement comes
            // to it (after a width change, say): only what shows waits for a measure.
            const bool shown = row >= firstShown && row <= lastShown;
            if (shown && (!isRowExact(row) || !m_live.contains(row))) {
                const qreal before = m_heights[size_t(row)];
                changed |= measure(row) != before;
            }
        }
        recycle(range.first, range.second);
        // Once the rows stand where their heights put them.
        if (!changed)
            changed = settleShown(range.first, range.second, anchor);
        if (!changed)
            break;
        restoreAnchor(anchor);
        range = overscanRange();
    }
    if (range.first < 0)
        recycle(0, -1);
    const int top = scrollOffset();
    const qreal offset = m_swipe->offset();
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        const int row = it.key();
        it.value()->place(int(std::lround(rowTop(row))) - top, width, int(std::ceil(m_heights[size_t(row)])), offset);
        if (it.value()->isHidden())
            it.value()->show();
    }
    m_layingOut = false;
    scheduleRefinement();
    if (std::exchange(m_widthMoved, false))
        Q_EMIT allHeightsInvalidated();
    Q_EMIT rowsLaidOut();
}

bool TranscriptView::settleShown(int first, int last, Anchor &anchor)
{
    // Laid out at the width the rows show at, the scroll bar's coming or going counted.
    if (!isVisible())
        return false;
    const int top = scrollOffset();
    const int screen = std::max(1, viewport()->height());
    const int width = layoutWidth();
    bool changed = false;
    for (int row = first; row <= last && row >= 0; ++row) {
        auto *widget = qobject_cast<RowWidget *>(rowWidget(row));
        if (!widget)
            continue;
        const int y = int(std::lround(rowTop(row))) - top;
        if (y >= screen || y + m_heights[size_t(row)] <= 0)
            continue;
        int grownAbove = 0;
        if (!widget->settle(width, -y, screen - y, -y, &grownAbove))
            continue;
        changed = true;
        // Measured again in the next pass.
        setHeight(row, m_heights[size_t(row)], false);
        if (!anchor.bottom && anchor.row == row)
            anchor.screenY -= grownAbove;
    }
    return changed;
}

void TranscriptView::recycle(int first, int last)
{
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (it.key() < first || it.key() > last) {
            enqueue(it.value());
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last && row >= 0; ++row) {
        if (m_live.contains(row))
            continue;
        const QString reuseId = m_source->reuseId(row);
        KestoChatRowView *container = dequeue(reuseId);
        if (!container) {
            container = new KestoChatRowView(viewport());
            container->setReuseId(reuseId);
            container->setContent(m_source->makeRowWidget(reuseId));
            connect(container, &KestoChatRowView::contentLayoutRequested, this,
                    [this, container] { contentLayoutRequested(container); });
        }
        // At the width it shows at before it is configured: a row made without a parent stands
        // at Qt's default width, and a pooled one at the width it last had.
        container->place(int(std::lround(rowTop(row))) - scrollOffset(), layoutWidth(),
                         int(std::ceil(m_heights[size_t(row)])), m_swipe->offset());
        m_source->configureRowWidget(container->content(), row);
        container->badge()->setDate(m_source->timestamp(row));
        m_live.insert(row, container);
    }
}

KestoChatRowView *TranscriptView::dequeue(const QString &reuseId)
{
    auto found = m_pool.find(reuseId);
    if (found == m_pool.end() || found->empty())
        return nullptr;
    KestoChatRowView *container = found->back();
    found->pop_back();
    --m_pooled;
    return container;
}

void TranscriptView::enqueue(KestoChatRowView *container)
{
    container->hide();
    // The pool never holds more than the rows that keep widgets.
    const auto [first, last] = overscanRange();
    const int limit = std::max(1, last - first + 1);
    if (m_pooled >= limit) {
        container->deleteLater();
        return;
    }
    m_pool[container->reuseId()].push_back(container);
    ++m_pooled;
}

int TranscriptView::rowOfContainer(const KestoChatRowView *container) const
{
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        if (it.value() == container)
            return it.key();
    }
    return -1;
}

void TranscriptView::contentLayoutRequested(KestoChatRowView *container)
{
    if (m_layingOut)
        return;
    const int row = rowOfContainer(container);
    if (row < 0)
        return;
    // A streaming tick or a toggle: only this row is measured again.
    const qreal before = m_heights[size_t(row)];
    const Anchor anchor = captureAnchor();
    const bool changed = measure(row) != before;
    // A row that left its text on screen to be laid out where it shows is settled even when
    // its height stays.
    const auto *widget = qobject_cast<const RowWidget *>(container->content());
    if (!changed && !(widget && widget->wantsSettle()))
        return;
    restoreAnchor(anchor);
    layoutRows();
    if (changed)
        Q_EMIT rowHeightChanged(row);
}

// --- refinement ---

std::pair<int, int> TranscriptView::refineRange() const
{
    if (rowCount() == 0)
        return { -1, -1 };
    const int top = scrollOffset();
    const int screen = std::max(1, viewport()->height());
    return { rowAt(top - refineScreens * screen), rowAt(top + (refineScreens + 1) * screen - 1) };
}

bool TranscriptView::hasPendingRefinement() const
{
    if (m_inexact <= 0)
        return false;
    const auto [first, last] = refineRange();
    for (int row = first; row <= last && row >= 0; ++row)
        if (!isRowExact(row))
            return true;
    return false;
}

void TranscriptView::scheduleRefinement()
{
    if (m_inexact > 0 && !m_refineTimer.isActive())
        m_refineTimer.start(0);
}

bool TranscriptView::refineStep()
{
    if (!m_source || m_inexact <= 0 || isHidden())
        return false;
    QElapsedTimer slice;
    slice.start();
    const Anchor anchor = captureAnchor();
    const int n = rowCount();
    int visited = 0;
    while (m_inexact > 0 && visited < n && slice.elapsed() < refineSliceMs) {
        if (m_refineCursor >= n)
            m_refineCursor = 0;
        if (!isRowExact(m_refineCursor))
            measure(m_refineCursor);
        ++m_refineCursor;
        ++visited;
    }
    restoreAnchor(anchor);
    layoutRows();
    return m_inexact > 0;
}

bool TranscriptView::refineNearStep()
{
    if (!m_source || m_inexact <= 0 || isHidden())
        return false;
    QElapsedTimer slice;
    slice.start();
    const Anchor anchor = captureAnchor();
    const auto [first, last] = refineRange();
    bool measured = false;
    for (int row = first; row <= last && row >= 0 && slice.elapsed() < refineSliceMs; ++row) {
        if (!isRowExact(row)) {
            measure(row);
            measured = true;
        }
    }
    if (!measured)
        return false;
    restoreAnchor(anchor);
    layoutRows();
    return hasPendingRefinement();
}

// --- events ---

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The rows still stand at the old size.
    holdReadingPlace();
    const Anchor anchor = captureAnchor();
    // Heights are kept by width where they are kept at all: only a width other than the one the
    // rows were measured at asks for new ones, on screen now and near it later (and leaves those
    // of other widths for a width the view comes back to). A resize of the height alone, or to
    // the width already measured at (the scroll bar arriving as foreseen), measures nothing.
    followLayoutWidth();
    updateScrollRange();
    restoreAnchor(anchor);
    layoutRows();
}

void TranscriptView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    if (isActiveWindow())
        qApp->installEventFilter(this);
    layoutRows();
}

void TranscriptView::setPaintsContentBackground(bool paints)
{
    m_paintsContentBackground = paints;
    updateViewportOpacity();
    viewport()->update();
}

void TranscriptView::updateViewportOpacity()
{
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent,
                             m_paintsContentBackground
                                 && design::DesignColors::of(this).contentBackground.alpha() == 255);
}

void TranscriptView::paintEvent(QPaintEvent *event)
{
    if (!viewport()->testAttribute(Qt::WA_OpaquePaintEvent))
        return;
    QPainter painter(viewport());
    painter.fillRect(event->rect(), design::DesignColors::of(this).contentBackground);
}

void TranscriptView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::ActivationChange:
        if (isActiveWindow()) {
            qApp->installEventFilter(this);
        } else {
            // A release of Alt while inactive never reaches us: put the rows back now.
            qApp->removeEventFilter(this);
            setOptionHeld(false);
            if (m_swipe->offset() != 0 || m_swipe->isSpringing())
                m_swipe->animateOffset(0);
        }
        break;
    case QEvent::PaletteChange:
        holdReadingPlace();
        updateViewportOpacity();
        // Measuring makes and replaces row widgets, which must not happen while Qt is handing the
        // new palette to every widget it listed: measure once that walk is over.
        queueRemeasure();
        break;
    default:
        break;
    }
}

void TranscriptView::queueRemeasure()
{
    if (m_remeasureQueued)
        return;
    m_remeasureQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_remeasureQueued = false;
            // A row's parts that took the change posted their new sizes: they are laid out first.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            invalidateAllHeights();
        },
        Qt::QueuedConnection);
}

void TranscriptView::setOptionHeld(bool held)
{
    if (held == m_optionHeld)
        return;
    m_optionHeld = held;
    m_swipe->animateOffset(held ? ChatSwipeRevealState::revealWidth : 0);
}

bool TranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && isActiveWindow()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() == window()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            bool held = key->modifiers().testFlag(Qt::AltModifier);
            if (key->key() == Qt::Key_Alt)
                held = type == QEvent::KeyPress;
            setOptionHeld(held);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TranscriptView::applyOffset(qreal offset)
{
    // Containers slide without a new layout; rows added later come up already shifted.
    const int x = -int(std::lround(offset));
    for (KestoChatRowView *container : std::as_const(m_live))
        container->move(x, container->y());
}

void TranscriptView::keyPressEvent(QKeyEvent *event)
{
    // The view's own keys for its ends, as the scroll bar takes them.
    const bool toStart = event->matches(QKeySequence::MoveToStartOfDocument)
        || (event->key() == Qt::Key_Home && event->modifiers() == Qt::NoModifier);
    const bool toEnd = event->matches(QKeySequence::MoveToEndOfDocument)
        || (event->key() == Qt::Key_End && event->modifiers() == Qt::NoModifier);
    if (toStart || toEnd) {
        verticalScrollBar()->triggerAction(toStart ? QAbstractSlider::SliderToMinimum
                                                   : QAbstractSlider::SliderToMaximum);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TranscriptView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas mark a touchpad; its end event carries none but must still end the swipe.
    const bool precise = !pixels.isNull() || (event->phase() == Qt::ScrollEnd && m_phase != SwipePhase::idle);
    if (!precise || event->phase() == Qt::ScrollMomentum) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    const Qt::ScrollPhase phase = event->phase();
    if (phase == Qt::ScrollBegin) {
        m_phase = SwipePhase::evaluating;
        m_evalDX = 0;
        m_evalDY = 0;
    }
    if (phase == Qt::ScrollBegin || phase == Qt::ScrollUpdate) {
        if (m_phase == SwipePhase::tracking) {
            m_swipe->applyDrag(-pixels.x());
            event->accept();
            return;
        }
        if (m_phase == SwipePhase::evaluating) {
            m_evalDX += pixels.x();
            m_evalDY += pixels.y();
            const qreal h = std::abs(m_evalDX);
            const qreal v = std::abs(m_evalDY);
            if (h >= kSwipeStart && kSwipeDominance * v < h) {
                m_phase = SwipePhase::tracking;
                m_swipe->beginDrag();
                m_swipe->applyDrag(-m_evalDX);
                event->accept();
                return;
            }
            if (v >= kSwipeStart && kSwipeDominance * h < v)
                m_phase = SwipePhase::passing;
            QAbstractScrollArea::wheelEvent(event);
            return;
        }
    }
    if (phase == Qt::ScrollEnd) {
        if (m_phase == SwipePhase::tracking)
            m_swipe->animateOffset(0);
        m_phase = SwipePhase::idle;
    }
    QAbstractScrollArea::wheelEvent(event);
}

} // namespace corvane::transcript
