#pragma once

#include "model/IssueLabel.h"
#include "platform/store/Record.h"
#include "ui/design/DesignTokens.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace corvane::planner {

// Layout constants shared by the issue inspectors and the card.
namespace Metrics {
inline constexpr int pagePadding = 12;
inline constexpr int detailPageSpacing = 10;
inline constexpr int planPageSpacing = 12;
inline constexpr int cardPadding = 8;
inline constexpr int cardSpacing = 6;
inline constexpr qreal cardRadius = 6;
inline constexpr qreal cardFillAlpha = 0.3;
inline constexpr int labelSpacing = 4;
inline constexpr qreal labelSymbol = 9;
inline constexpr qreal labelTitle = 10;
inline constexpr int propertyRowSpacing = 6;
inline constexpr int propertyColumnSpacing = 8;
inline constexpr int propertySymbolBox = 14;
inline constexpr qreal propertySymbol = 10;
inline constexpr qreal propertyLabel = 11;
inline constexpr qreal titleFont = 13;
inline constexpr qreal toggleSymbol = 14;
inline constexpr qreal bodyFont = 11;
inline constexpr qreal smallFont = 10;
inline constexpr int chipSpacing = 4;
inline constexpr qreal chipFont = 9;
inline constexpr int chipPaddingH = 6;
inline constexpr int chipPaddingV = 2;
inline constexpr qreal chipRadius = 3;
} // namespace Metrics

// A bare symbol button whose symbol and colour may change (the completion circles, the crosses).
class TintedSymbolButton : public QAbstractButton
{
    Q_OBJECT
public:
    TintedSymbolButton(const QString &symbol, qreal pointSize, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, const QColor &color);
    QString symbol() const { return m_symbol; }
    // The colour in the palette now: the tone given keeps when the appearance flips.
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
    std::function<QColor(const design::DesignColors &)> m_tint;
    qreal m_pointSize;
};

// A section card of the inspectors: a rounded, faintly filled column of rows.
class SectionCard : public QFrame
{
    Q_OBJECT
public:
    explicit SectionCard(QWidget *parent = nullptr);
    QVBoxLayout *content() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

// The section label row (symbol, title in the tertiary colour, then a stretch); callers may append
// trailing controls to it.
QHBoxLayout *addSectionLabel(SectionCard *card, const QString &symbol, const QString &title);
// A property row: symbol, label, spacer, then `control` at the trailing edge. Returns the symbol label.
// `fill`: the control takes the remaining width (a wrapping row) instead of hugging the trailing edge.
QLabel *addPropertyRow(QVBoxLayout *column, const QString &symbol, const QString &label, QWidget *control,
                       Qt::Alignment alignment = Qt::AlignVCenter, bool fill = false);
// Sizes a plain-text editor to its text, between `minLines` and `maxLines` (0: no upper limit).
void fitHeightToText(QPlainTextEdit *editor, int minLines, int maxLines);
// A symbol as a label's pixmap, in `color`.
void setSymbol(QLabel *label, const QString &symbol, qreal pointSize, const QColor &color,
               std::optional<double> level = std::nullopt);

// The read-only chip of one label: its name in white on its colour (grey when the text is no colour).
class IssueLabelChip : public QWidget
{
    Q_OBJECT
public:
    explicit IssueLabelChip(const store::Ref<IssueLabel> &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    static QSizeF chipSize(const QString &name);
    static void paintChip(QPainter &painter, const QRectF &rect, const QString &name, const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    store::Ref<IssueLabel> m_label;
};

} // namespace corvane::planner
