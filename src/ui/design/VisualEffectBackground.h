#pragma once

#include <QColor>
#include <QWidget>

namespace corvane::design {

// A material background. There is no blur here: each material is a fill from the palette, and the
// material is fixed when the view is made.
class VisualEffectBackground : public QWidget
{
    Q_OBJECT
public:
    enum class Material {
        windowBackground,
        sidebar,
        headerView,
        menu,
        popover,
        contentBackground,
        underWindow
    };

    explicit VisualEffectBackground(Material material, QWidget *parent = nullptr);

    Material material() const { return m_material; }
    QColor fillColor() const;
    static QColor fillColor(Material material, const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateOpacity();

    const Material m_material;
};

// The colour of one-point separator strokes, for the given palette (the application's by default).
QColor separatorLineColor(const QPalette &palette);
QColor separatorLineColor();

} // namespace corvane::design
