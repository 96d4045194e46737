/*
 * Keeps a widget's text in the secondary colour through a child object that filters the widget's
 * events. It sets the colour on construction and again on each palette or parent change, leaving
 * the other palette roles as they are.
 */
#include "ui/design/SecondaryText.h"

#include "ui/design/DesignTokens.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace corvane::design {

namespace {
// Colours come from the parent's palette: the widget's own carries the colour it was given.
class SecondaryTextFollower : public QObject
{
public:
    explicit SecondaryTextFollower(QWidget *widget)
        : QObject(widget)
        , m_widget(widget)
    {
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        const QWidget *around = m_widget->parentWidget();
        const QPalette source = around ? around->palette() : QApplication::palette(m_widget);
        const QColor color = DesignColors::resolve(source).secondary;
        const QPalette::ColorRole role = m_widget->foregroundRole();
        // This check also ends the loop: setPalette below sends another PaletteChange, which comes
        // back here through eventFilter and finds the colour already set.
        if (m_widget->palette().color(role) == color)
            return;
        QPalette own = m_widget->palette();
        own.setColor(role, color);
        m_widget->setPalette(own);
    }

    QWidget *m_widget;
};
} // namespace

void useSecondaryTextColor(QWidget *widget)
{
    // The follower belongs to the widget and is deleted with it; a null widget is ignored.
    if (widget)
        new SecondaryTextFollower(widget);
}

} // namespace corvane::design
