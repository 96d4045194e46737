/*
 * Provides the label helpers and small widgets that the inspector pages are built from. Colours
 * are passed as functions of the palette: setTextColor() and setSymbol() wrap one in a closure and
 * hand it to a ColorKeeper, which runs it at once and again when the label's surroundings change.
 * RoundedFill has no keeper and asks its function at each paint.
 */
#include "ui/inspector/SkillPageParts.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace corvane::skillpages {

namespace {

// Re-applies a label's palette colour whenever the palette around it changes.
class ColorKeeper : public QObject
{
public:
    // The keeper is a child of the label and is deleted with it, so the label pointer held by the
    // closure can't outlast its target.
    ColorKeeper(QLabel *label, std::function<void()> apply)
        : QObject(label)
        , m_apply(std::move(apply))
    {
        label->installEventFilter(this);
        m_apply();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const auto type = event->type();
        if ((type == QEvent::PaletteChange || type == QEvent::ParentChange || type == QEvent::Show)
            && !m_applying) {
            // Applying a colour may set the label's palette, which sends a PaletteChange straight
            // back to this filter. The flag stops that from recursing.
            m_applying = true;
            m_apply();
            m_applying = false;
        }
        // The event is only observed; the label must still handle it.
        return false;
    }

private:
    std::function<void()> m_apply;
    bool m_applying = false;
};

void keep(QLabel *label, std::function<void()> apply)
{
    for (QObject *child : label->children()) {
        if (auto *keeper = dynamic_cast<ColorKeeper *>(child))
            delete keeper;
    }
    new ColorKeeper(label, std::move(apply));
}

} // namespace

// For a space, a tab, "v2" and a space, start stops at 2 and end at 4, leaving "v2". A text of
// blanks alone makes the two meet and gives an empty string.
QString trimmedSpaces(const QString &text)
{
    int start = 0;
    int end = int(text.size());
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The colour is worked out from the parent, because the label's own palette is overwritten below.
void setTextColor(QLabel *label, ColorOf color)
{
    keep(label, [label, color] {
        const QColor wanted
            = color(design::DesignColors::of(label->parentWidget() ? label->parentWidget() : label));
        // Leaving early avoids a needless palette change event.
        if (label->palette().color(QPalette::WindowText) == wanted)
            return;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, wanted);
        palette.setColor(QPalette::Text, wanted);
        label->setPalette(palette);
    });
}

QLabel *textLabel(const QString &text, qreal points, QFont::Weight weight, ColorOf color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    design::followDesignFont(label, points, weight);
    setTextColor(label, std::move(color));
    return label;
}

void setSymbol(QLabel *label, const QString &symbol, qreal points, ColorOf color)
{
    keep(label, [label, symbol, points, color] {
        const QColor tint
            = color(design::DesignColors::of(label->parentWidget() ? label->parentWidget() : label));
        const qreal side = design::DesignScale::scaled(points);
        label->setPixmap(design::SymbolIcon::pixmap(symbol, side, tint, label->devicePixelRatioF()));
        // Rounded up, so that a side of 17.6 gets 18 pixels and the symbol isn't clipped.
        label->setFixedSize(qCeil(side), qCeil(side));
    });
}

QLabel *symbolLabel(const QString &symbol, qreal points, ColorOf color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    setSymbol(label, symbol, points, std::move(color));
    return label;
}

RoundedFill::RoundedFill(qreal radius, ColorOf fill, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_fill(std::move(fill))
{
}

void RoundedFill::setFill(ColorOf fill)
{
    m_fill = std::move(fill);
    update();
}

void RoundedFill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, m_fill(design::DesignColors::of(this)));
}

// Pressing and then dragging off the row cancels the click. The signal goes out before the base
// call, so a slot must not delete the row directly; deleteLater() is the way.
void ClickableRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace corvane::skillpages
