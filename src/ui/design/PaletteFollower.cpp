#include "ui/design/PaletteFollower.h"

#include "ui/design/SymbolIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>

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
        run();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            run();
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

void useTextColor(QWidget *widget, std::function<QColor(const DesignColors &)> tone)
{
    followPalette(widget, [widget, tone = std::move(tone)](const DesignColors &colors) {
        const QColor color = tone(colors);
        const QPalette::ColorRole role = widget->foregroundRole();
        if (widget->palette().color(role) == color)
            return;
        QPalette own = widget->palette();
        own.setColor(role, color);
        widget->setPalette(own);
    });
}

void showSymbol(QLabel *label, const QString &symbol, qreal points, std::function<QColor(const DesignColors &)> tint)
{
    followPalette(label, [label, symbol, points, tint = std::move(tint)](const DesignColors &colors) {
        label->setPixmap(SymbolIcon::pixmap(symbol, points, tint(colors), label->devicePixelRatioF()));
    });
}

void showSymbolIcon(QAbstractButton *button, const QString &symbol, qreal points,
                    std::function<QColor(const DesignColors &)> tint)
{
    followPalette(button, [button, symbol, points, tint = std::move(tint)](const DesignColors &colors) {
        button->setIcon(SymbolIcon::icon(symbol, points, tint(colors), button->devicePixelRatioF()));
    });
}

} // namespace corvane::design
