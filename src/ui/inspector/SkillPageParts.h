#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>

namespace corvane::design {
struct DesignColors;
}

namespace corvane::skillpages {

using ColorOf = std::function<QColor(const design::DesignColors &)>;

// The text without spaces and tabs at either end; line breaks stay.
QString trimmedSpaces(const QString &text);

// A plain-text label in the system font at `points` (scaled), coloured from the palette around it
// and kept so when the appearance changes.
QLabel *textLabel(const QString &text, qreal points, QFont::Weight weight, ColorOf color, QWidget *parent);
// A symbol at `points`, coloured the same way.
QLabel *symbolLabel(const QString &symbol, qreal points, ColorOf color, QWidget *parent);
void setSymbol(QLabel *label, const QString &symbol, qreal points, ColorOf color);
void setTextColor(QLabel *label, ColorOf color);

// A widget that fills itself with a rounded rectangle of a palette colour.
class RoundedFill : public QWidget
{
public:
    RoundedFill(qreal radius, ColorOf fill, QWidget *parent = nullptr);
    void setFill(ColorOf fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    ColorOf m_fill;
};

// A row that is one flat button: the whole rectangle takes the click.
class ClickableRow : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace corvane::skillpages
