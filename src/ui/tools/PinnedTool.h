#pragma once

#include <QColor>
#include <QString>

#include <vector>

namespace corvane {

namespace design {
struct DesignColors;
}
class AppSettings;

// One of the full-page tools the sidebar offers as an icon tab.
struct PinnedTool {
    enum class Tint { blue, green, purple, pink, cyan, orange, indigo };

    QString id;
    QString name;
    QString icon;
    QString assetImage;
    Tint color;
    QString description;

    // The tool's accent colour in the given palette.
    QColor colorIn(const design::DesignColors &colors) const;

    // The fixed catalogue, in catalogue order.
    static const std::vector<PinnedTool> &all();
    // The tools the settings leave visible, in the user's order; read afresh on every call.
    static std::vector<PinnedTool> visibleTools(const AppSettings &settings);
    static std::vector<PinnedTool> visibleTools();
};

// The grid's shape for a number of tools.
struct PinnedToolsGeometry {
    static constexpr int rowHeight = 36;
    static constexpr int spacing = 6;

    static int columns(int toolCount);
    static int rows(int toolCount);
    static int height(int toolCount);
};

} // namespace corvane
