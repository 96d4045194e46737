#include "ui/design/VisualEffectBackground.h"

#include "ui/design/DesignTokens.h"

#include <QApplication>
#include <QPainter>

namespace corvane::design {

VisualEffectBackground::VisualEffectBackground(Material material, QWidget *parent)
    : QWidget(parent)
    , m_material(material)
{
    setAttribute(Qt::WA_StyledBackground, false);
    updateOpacity();
}

void VisualEffectBackground::updateOpacity()
{
    // An opaque fill covers what lies under it: Qt then leaves that out of every repaint, so
    // rows scrolling under the chat's header neither repaint the header nor paint themselves.
    setAttribute(Qt::WA_OpaquePaintEvent, fillColor().alpha() == 255);
}

void VisualEffectBackground::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateOpacity();
}

QColor VisualEffectBackground::fillColor(Material material, const QPalette &palette)
{
    const DesignColors colors = DesignColors::resolve(palette);
    const QColor window = colors.windowBackground;
    switch (material) {
    case Material::windowBackground:
    case Material::underWindow:
        return window;
    case Material::sidebar:
        // A touch apart from the window, towards the text colour.
        return adjustBrightness(window,
                                colors.dark ? Alpha::sidebarMaterialDark : Alpha::sidebarMaterialLight);
    case Material::headerView:
        return adjustBrightness(window, colors.dark ? Alpha::headerMaterialDark : Alpha::headerMaterialLight);
    case Material::menu:
    case Material::popover:
        // The content colour both appearances define (a style's tool-tip colour is pale yellow).
        return colors.contentBackground;
    case Material::contentBackground:
        return colors.contentBackground;
    }
    return window;
}

QColor VisualEffectBackground::fillColor() const
{
    return fillColor(m_material, palette());
}

void VisualEffectBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), fillColor());
}

QColor separatorLineColor(const QPalette &palette)
{
    return DesignColors::resolve(palette).separator;
}

QColor separatorLineColor()
{
    return separatorLineColor(QApplication::palette());
}

} // namespace corvane::design
