/*
 * Keeps colours, symbols and fonts that a widget is given once in step with later palette and
 * text-size changes. A filter object, child of the widget, runs a stored callback again on palette
 * or parent changes, with colours resolved from the parent's palette or, without a parent, the
 * application's. The text and picture helpers wrap it in named followers, so a later call replaces
 * the earlier one of its kind, while followPalette adds another each time. The tone helpers first
 * turn a fixed colour into a function of the palette, then go through the same path. Fonts follow
 * the shared scale's signal instead.
 */
#include "ui/design/PaletteFollower.h"

#include "ui/design/SymbolIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <memory>

namespace corvane::design {

namespace {

class PaletteFollower : public QObject
{
public:
    PaletteFollower(QWidget *widget, std::function<void(const DesignColors &)> apply)
        : QObject(widget)
        , m_widget(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
        // Applies at once, so the widget has its colours before any event arrives.
        run();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The colours come from the parent, so a move to another parent asks for a new run just as
        // a palette change does.
        if (watched == m_widget
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            run();
        // The filter only watches: the widget still has to handle the event itself.
        return false;
    }

private:
    void run()
    {
        // What `apply` sets on the widget changes its palette again; that change is its own.
        if (m_running)
            return;
        m_running = true;
        // The parent's colours: the widget's own palette carries what it was given.
        const QWidget *around = m_widget->parentWidget();
        m_apply(DesignColors::resolve(around ? around->palette() : QApplication::palette(m_widget)));
        m_running = false;
    }

    // Also this object's QObject parent, which deletes the follower along with its other children.
    QWidget *m_widget;
    std::function<void(const DesignColors &)> m_apply;
    bool m_running = false;
};

} // namespace

void followPalette(QWidget *widget, std::function<void(const DesignColors &)> apply)
{
    if (widget && apply)
        new PaletteFollower(widget, std::move(apply));
}

namespace {
// A follower that takes the place of the widget's earlier one of the same kind: a widget given a
// colour again keeps only the last.
void followPaletteAs(QWidget *widget, const QString &kind, std::function<void(const DesignColors &)> apply)
{
    if (!widget || !apply)
        return;
    // Direct children only: a nested widget may have a follower of the same name, and that one
    // must stay. The cast keeps the loop from deleting some other child that happens to carry the
    // name.
    for (QObject *earlier : widget->findChildren<QObject *>(kind, Qt::FindDirectChildrenOnly))
        if (dynamic_cast<PaletteFollower *>(earlier))
            delete earlier;
    // The earlier follower is gone by now. Were it still there, the palette change that `apply`
    // causes in this constructor would make it set its old colour again.
    auto *follower = new PaletteFollower(widget, std::move(apply));
    follower->setObjectName(kind);
}

// Reads the same source as PaletteFollower::run, so a tone matched here is matched against the
// colours the follower will pass on. The widget must not be null.
DesignColors colorsAround(const QWidget *widget)
{
    const QWidget *around = widget->parentWidget();
    return DesignColors::resolve(around ? around->palette() : QApplication::palette(widget));
}
} // namespace

void useTextColor(QWidget *widget, std::function<QColor(const DesignColors &)> tone)
{
    followPaletteAs(widget, QStringLiteral("textColorFollower"), [widget, tone = std::move(tone)](const DesignColors &colors) {
        const QColor color = tone(colors);
        const QPalette::ColorRole role = widget->foregroundRole();
        // An equal colour leaves the palette alone, which spares the widget a needless palette
        // change.
        if (widget->palette().color(role) == color)
            return;
        QPalette own = widget->palette();
        // Sets the role for the active, inactive and disabled groups alike; the other roles keep
        // what the copied palette had.
        own.setColor(role, color);
        widget->setPalette(own);
    });
}

void showSymbol(QLabel *label, const QString &symbol, qreal points, std::function<QColor(const DesignColors &)> tint)
{
    showPicture(label, [label, symbol, points, tint = std::move(tint)](const DesignColors &colors) {
        // The pixel ratio is read at each run, so a redraw fits the screen the label is on at that
        // time.
        return SymbolIcon::pixmap(symbol, points, tint(colors), label->devicePixelRatioF());
    });
}

void showPicture(QLabel *label, std::function<QPixmap(const DesignColors &)> draw)
{
    // Symbols reach this through showSymbol, so both kinds of picture share one follower name, and
    // that is what lets either replace the other.
    followPaletteAs(label, QStringLiteral("symbolFollower"), [label, draw = std::move(draw)](const DesignColors &colors) {
        label->setPixmap(draw(colors));
    });
}

void showSymbolIcon(QAbstractButton *button, const QString &symbol, qreal points,
                    std::function<QColor(const DesignColors &)> tint)
{
    followPaletteAs(button, QStringLiteral("symbolFollower"), [button, symbol, points, tint = std::move(tint)](const DesignColors &colors) {
        button->setIcon(SymbolIcon::icon(symbol, points, tint(colors), button->devicePixelRatioF()));
    });
}

void useTextTone(QWidget *widget, const QColor &color)
{
    // The tone is looked up once, in the colours around the widget at the time of the call. The
    // widget should therefore already have the parent whose palette the colour was picked from, or
    // the colour may match no tone and stay fixed.
    if (widget)
        useTextColor(widget, toneOf(colorsAround(widget), color));
}

void showSymbolInTone(QLabel *label, const QString &symbol, qreal points, const QColor &color)
{
    if (label)
        showSymbol(label, symbol, points, toneOf(colorsAround(label), color));
}

void followDesignFont(QWidget *widget, qreal basePoints, QFont::Weight weight, bool scaled, bool monospaced)
{
    if (!widget)
        return;
    const QFont font = designFont(basePoints, weight, scaled, monospaced);
    widget->setFont(font);
    if (!scaled)
        return;
    // Held through a pointer because the lambda is not mutable: each run stores the new font there
    // for the next one to compare with.
    auto given = std::make_shared<QFont>(font);
    QObject::connect(&DesignScale::shared(), &DesignScale::textSizeScaleChanged, widget,
                     [widget, given, basePoints, weight, monospaced] {
                         // Another font given since is its giver's to follow. (The widget's font
                         // is the given one resolved against its parent's: compare what was given.)
                         const QFont now = widget->font();
                         // Only pixel size, weight and family count as a different font; one that
                         // differs merely in italics is still taken for the given one.
                         if (now.pixelSize() != given->pixelSize() || now.weight() != given->weight()
                             || now.family() != given->family())
                             return;
                         *given = designFont(basePoints, weight, true, monospaced);
                         widget->setFont(*given);
                     });
}

std::function<QColor(const DesignColors &)> toneOf(const DesignColors &colors, const QColor &color)
{
    using Tone = QColor DesignColors::*;
    // The text tones first: a tint that equals one of them is taken as that tone.
    static constexpr Tone tones[] = {
        &DesignColors::primary,  &DesignColors::secondary, &DesignColors::tertiary, &DesignColors::quaternary,
        &DesignColors::link,     &DesignColors::accent,    &DesignColors::blue,     &DesignColors::red,
        &DesignColors::purple,   &DesignColors::teal,      &DesignColors::green,    &DesignColors::orange,
        &DesignColors::yellow,   &DesignColors::pink,      &DesignColors::indigo,   &DesignColors::separator,
        &DesignColors::windowBackground, &DesignColors::contentBackground,
    };
    for (const Tone tone : tones) {
        // rgb() leaves the alpha out, so tones that differ only in alpha look the same here and
        // the first in the list wins. A colour at alpha 0.25 matching a tone at 0.5 gets a share
        // of 0.5; a fully transparent tone gets 1.0, which avoids dividing by zero.
        const QColor base = colors.*tone;
        if (base.rgb() != color.rgb())
            continue;
        // The same share of the tone's own alpha.
        const qreal share = base.alphaF() > 0 ? color.alphaF() / base.alphaF() : 1.0;
        return [tone, share](const DesignColors &now) { return scaledAlpha(now.*tone, share); };
    }
    return [color](const DesignColors &) { return color; };
}

} // namespace corvane::design
