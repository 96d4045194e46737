#pragma once

#include "ui/transcript/RowParts.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <optional>
#include <vector>

class QVariantAnimation;

namespace corvane::transcript {

class ChatSwipeRevealState;
class KestoChatRowView;

// What the transcript shows: rows with stable keys, widgets made per reuse id and configured per
// row, exact heights (with text layout) and cheap estimates (without), and each row's time.
class TranscriptDataSource
{
public:
    virtual ~TranscriptDataSource() = default;
    virtual int rowCount() const = 0;
    virtual QUuid rowKey(int row) const = 0;
    virtual QString reuseId(int row) const = 0;
    virtual QWidget *makeRowWidget(const QString &reuseId) = 0;
    virtual void configureRowWidget(QWidget *widget, int row) = 0;
    virtual qreal heightForRow(int row, qreal width) = 0;
    virtual qreal estimatedHeightForRow(int row, qreal width) = 0;
    virtual QDateTime timestamp(int row) const = 0;
    // Every height is about to be measured again (width, text size, appearance, column drag).
    virtual void heightsInvalidated() {}
};

// The virtualized transcript: heights in a vector with prefix sums, the visible range found by
// binary search, one screen of overscan each way, row widgets recycled per reuse id. Rows on
// screen are measured exactly before they paint; the rest carry estimates refined in idle slices
// while the anchor (the bottom while following, else the top visible row) stays still.
class TranscriptView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int rowSpacing = 4;
    static constexpr int followDistance = 60;
    static constexpr int refineSliceMs = 8;
    // Idle refinement measures the rows within this many screens of the screen; the rest keep
    // their estimates until they come near, so switching to a long chat measures what shows.
    static constexpr int refineScreens = 4;
    // Newly loaded rows wait this long before refinement starts, so the first frames of a bound
    // chat and the first scroll have the thread to themselves.
    static constexpr int refineSettleMs = 250;
    static constexpr int heightAnimationMs = 200;
    static constexpr int scrollAnimationMs = 150;

    explicit TranscriptView(QWidget *parent = nullptr);
    ~TranscriptView() override;

    // For a host whose backdrop is the content fill: the viewport paints that fill itself and is
    // opaque, so a small repaint among the rows (a pulsing control over them, the thinking dots)
    // stops at it instead of going down to the backdrop. Off, the host's backdrop shows through.
    void setPaintsContentBackground(bool paints);

    void setDataSource(TranscriptDataSource *source);
    TranscriptDataSource *dataSource() const { return m_source; }
    // The header and the composer float over the view; these keep the first and last rows clear.
    void setContentInsets(int top, int bottom);
    int topInset() const { return m_topInset; }
    int bottomInset() const { return m_bottomInset; }
    // The scroll bar's track starts and ends this far in from the view's top and bottom, clear of
    // what floats over them: its thumb at either end shows and can be taken.
    void setScrollBarInsets(int top, int bottom);
    // The rows show this far below the view's top: what stands over that strip (the chat's
    // header) is never covered, so rows moving under it do not repaint it. The content insets
    // count from the viewport's top; the scroll bar keeps its own insets.
    void setViewportTop(int top);
    int viewportTop() const { return viewportMargins().top(); }

    void reloadData();
    void reloadRows(const std::vector<int> &rows);
    void noteHeightChanged(int row, bool animated = false);
    // Every height at once, re-measured on screen now and elsewhere lazily (width, text size,
    // appearance, a table's column drag).
    void invalidateAllHeights();
    // The widget of a row that currently has one, else null.
    QWidget *rowWidget(int row) const;
    KestoChatRowView *rowContainer(int row) const;
    void scrollToBottom(bool animated = false);
    // Stops following and brings the row's top to the top of the view, where it stays while the
    // rows around it load and are measured, until the user scrolls.
    void scrollToRow(int row);
    // The row a jump holds at the top of the view, -1 when none.
    int pinnedRow() const { return m_pinnedRow; }
    qreal distanceFromBottom() const;
    bool isFollowing() const { return m_following; }
    void setFollowing(bool following);

    ChatSwipeRevealState *swipeRevealState() const { return m_swipe; }

    // Geometry, for tests and the host.
    int rowCount() const { return int(m_heights.size()); }
    qreal rowHeight(int row) const;
    bool isRowExact(int row) const;
    // Top of a row in content coordinates (the top inset included).
    qreal rowTop(int row) const;
    qreal contentHeight() const;
    int scrollOffset() const;
    void setScrollOffset(int offset);
    // First and last row intersecting the viewport (-1, -1 when none).
    std::pair<int, int> visibleRange() const;
    // The rows that keep widgets: the visible range and one screen each way.
    std::pair<int, int> overscanRange() const;
    int liveWidgetCount() const; // shown and pooled
    int pooledWidgetCount() const;
    // Runs one refinement slice over every row carrying an estimate, near the screen or not;
    // false when nothing is left to refine.
    bool refineStep();
    // Whether rows near the screen still carry estimates: idle refinement is not over.
    bool hasPendingRefinement() const;
    // Exact measures made since the view was created.
    qint64 exactMeasureCount() const { return m_exactMeasures; }
    // The width rows are measured and placed at: the viewport's, less or more a scroll bar
    // about to come or go.
    int layoutWidth() const;

Q_SIGNALS:
    void followingChanged(bool following);
    void rowHeightChanged(int row);
    // Every height is being measured again (width, text size, appearance): sums made from the
    // old ones are stale.
    void allHeightsInvalidated();
    // The rows near the screen stand where they show, with their widgets.
    void rowsLaidOut();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class SwipePhase { idle, evaluating, tracking, passing };

    void updateViewportOpacity();
    qreal validated(qreal height, int row);
    void setHeight(int row, qreal height, bool exact);
    qreal measure(int row);
    // The exact heights of another width become estimates when the width rows show at moved;
    // true when it did.
    bool followLayoutWidth();
    void rebuildOffsets() const;
    void markDirty(int row);
    int rowAt(qreal contentY) const;
    void updateScrollRange();
    void layoutRows();
    struct Anchor;
    // Rows that lay out only their text on screen lay out what now shows; true when a height
    // changed. Growth above the top of the screen inside the anchor row moves the anchor with it.
    bool settleShown(int first, int last, Anchor &anchor);
    void measureRange(int first, int last);
    void recycle(int first, int last);
    // Configures a live row's widget for its row; false when the row now wants another kind.
    bool configureLive(KestoChatRowView *container, int row);
    // Every live widget configured again; those whose row changed kind go back to the pool.
    void reconfigureLive();
    KestoChatRowView *dequeue(const QString &reuseId);
    void enqueue(KestoChatRowView *container);
    void applyOffset(qreal offset);
    void scheduleRefinement();
    // One idle slice over the rows near the screen; false when none of them is left.
    bool refineNearStep();
    std::pair<int, int> refineRange() const;
    void contentLayoutRequested(KestoChatRowView *container);
    int rowOfContainer(const KestoChatRowView *container) const;
    void updateFollowing();
    void setOptionHeld(bool held);
    // Every height measured again in the next turn, once what changed them has reached every row.
    void queueRemeasure();
    // Every height becomes an estimate: those on screen are measured at once, the rest lazily.
    void dropExactHeights();

    struct Anchor {
        int row = -1;
        // The row's key: rows coming or going above it leave it where it was on screen.
        QUuid key;
        qreal screenY = 0;
        bool bottom = false;
        // A jump's row: its top at the top of the view, whatever the insets are by then.
        bool pinned = false;
        // While the user drags the scroll bar's thumb: the part of the range it points at, kept
        // as heights are corrected, so the top shows the first row and the end the last.
        bool dragged = false;
        qreal fraction = 0;
        // Held through a change of text size, width or look: a line of the row's text, and
        // where that line's top was on screen.
        std::optional<RowWidget::TextPlace> place;
        qreal placeScreenY = 0;
    };
    Anchor captureAnchor() const;
    void restoreAnchor(const Anchor &anchor);
    void unpin();
    // Takes the line of text at the top of the view, as the rows show it now, as the anchor
    // until the user scrolls (or jumps, or follows the end).
    void holdReadingPlace();
    std::optional<int> textPlaceTop(int row, const RowWidget::TextPlace &place) const;

    TranscriptDataSource *m_source = nullptr;
    std::vector<qreal> m_heights;
    // A row's height is exact while its generation is the view's; bumping it drops them all.
    std::vector<quint32> m_exact;
    quint32 m_generation = 1;
    int m_inexact = 0;
    std::vector<QUuid> m_keys;
    mutable std::vector<qreal> m_offsets; // m_offsets[i]: top of row i below the top inset
    mutable int m_dirtyFrom = 0;
    // The width the exact heights of this generation were measured at; -1 while none is.
    int m_measuredWidth = -1;
    // The width moved since the rows were last laid out: sums of the old heights are stale.
    bool m_widthMoved = false;
    int m_topInset = 0;
    int m_bottomInset = 0;
    QHash<int, KestoChatRowView *> m_live;
    QHash<QString, std::vector<KestoChatRowView *>> m_pool;
    int m_pooled = 0;
    bool m_following = true;
    // The row a jump brought to the top, held there until the user scrolls.
    QUuid m_pinnedKey;
    int m_pinnedRow = -1;
    bool m_layingOut = false;
    bool m_adjustingScroll = false;
    QTimer m_refineTimer;
    int m_refineCursor = 0;
    qint64 m_exactMeasures = 0;
    bool m_loggedBadHeight = false;
    ChatSwipeRevealState *m_swipe;
    SwipePhase m_phase = SwipePhase::idle;
    qreal m_evalDX = 0;
    qreal m_evalDY = 0;
    bool m_optionHeld = false;
    bool m_remeasureQueued = false;
    bool m_paintsContentBackground = false;
    std::optional<Anchor> m_heldPlace;
    QPointer<QVariantAnimation> m_scrollAnimation;
    QWidget *m_barTopSpace;
    QWidget *m_barBottomSpace;
    QHash<int, QPointer<QVariantAnimation>> m_heightAnimations;
};

} // namespace corvane::transcript
