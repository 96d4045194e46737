#pragma once

#include "platform/Clock.h"
#include "ui/transcript/StyledText.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::ui {
class RenderObserver;
}

namespace corvane::transcript {

// A row laid out by hand: one function places the children for a width and gives the height, so
// heightForWidth and the shown layout never disagree.
class RowWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RowWidget(QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return doLayout(width, false); }
    QSize sizeHint() const override;
    // Places the children again after a change and tells the host the height may differ.
    void relayout();
    bool isHovering() const { return m_hovering; }
    // Rows that lay their text out only where it shows: lays out, at `width`, what lies in
    // [top, bottom) of the row and still counts with an estimate. True when the height changed;
    // `grownAbove` receives how much of that growth lies above `anchorY`.
    virtual bool settle(int width, int top, int bottom, int anchorY, int *grownAbove);
    // Whether what shows waits for a settle although the height may stay as it was.
    virtual bool wantsSettle() const { return false; }

    // A place in the row's text that a new text size, width or look leaves at the same text.
    struct TextPlace {
        // The stretch of a long reply its block came from (-1: the reply parsed whole), and the
        // block, counted from the first of that stretch.
        int chunk = -1;
        int block = 0;
        // A text block: the character that starts the place's line. Any other: how far down it.
        int position = -1;
        qreal fraction = 0;
    };
    // The place of the text at `y` of the row as it stands now, and in `lineTop` the top of its
    // line; none for a row that keeps no such places.
    virtual std::optional<TextPlace> textPlaceAt(int y, int *lineTop) const;
    // Where the line of `place` starts in the row laid out at `width`; none when the row holds it
    // no more.
    virtual std::optional<int> textPlaceTop(const TextPlace &place, int width) const;

protected:
    // Renders now under observation: what the render read re-renders it when it changes.
    void observeRender(std::function<void()> render);
    void rerender();
    // The pointer entered or left the row (repaints by default).
    virtual void hoverChanged() { update(); }
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

    // Places the children when `apply`, and returns the height at `width`.
    virtual int doLayout(int width, bool apply) const = 0;
    void resizeEvent(QResizeEvent *event) override;
    // A child's height changed: place the children again and pass the news up.
    bool event(QEvent *event) override;

private:
    ui::RenderObserver *m_observer = nullptr;
    bool m_hovering = false;
};

// Shows or hides a widget by its opacity, fading over the hover time when animations run; the
// widget keeps its place either way.
void fadeWidget(QWidget *widget, bool shown);
bool isFadedIn(const QWidget *widget);

// A symbol drawn centred in its box; the point size is the symbol's own, the box is the frame.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    explicit SymbolView(QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    StyleColor color() const { return m_color; }
    qreal pointSize() const { return m_pointSize; }
    void setSymbol(const QString &symbol, qreal pointSize, const StyleColor &color);
    // A box of its own (else a square of the point size, rounded up).
    void setBoxSize(const QSize &size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_pointSize = 12;
    StyleColor m_color;
    QSize m_box;
};

// The copied state of a copy button: true after a copy, back to false 1.5 s later on the clock.
// `restartOnCopy`: a new copy cancels the pending reset and schedules a fresh one; otherwise each
// copy schedules its own reset and the first to fire ends the state. Hiding the owner ends it.
class CopyFeedback : public QObject
{
    Q_OBJECT
public:
    CopyFeedback(QWidget *owner, bool restartOnCopy);
    ~CopyFeedback() override;

    bool isCopied() const { return m_copied; }
    // Puts `text` on the clipboard as plain text and starts the copied state.
    void copy(const QString &text);
    // Ends the copied state now; pending resets are dropped.
    void cancel();

    // The clock of every copy reset (the real one when null).
    static void setClock(Clock *clock);
    static Clock &clock();

Q_SIGNALS:
    void copiedChanged(bool copied);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setCopied(bool copied);

    QPointer<QWidget> m_owner;
    bool m_restartOnCopy;
    bool m_copied = false;
    std::vector<std::unique_ptr<TimerHandle>> m_resets;
};

// Process-wide expansion memory of tool calls and tool groups (main thread, never saved).
QSet<QUuid> &expandedToolMessageIds();
QSet<QUuid> &expandedToolGroupIds();

// A rounded fill painted behind a row's content.
void paintRoundedFill(QWidget *widget, const QRectF &rect, qreal radius, const QColor &color);

} // namespace corvane::transcript
