/*
 * Holds the fixed list of tools, filters and orders it by the user's settings, and works out the
 * size of the grid that shows them. `visibleTools` copies the catalogue entries that are not
 * hidden and sorts them by the saved order. The geometry functions build on each other: the height
 * needs the rows, and the rows need the columns.
 */
#include "ui/tools/PinnedTool.h"

#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"

#include <algorithm>
#include <limits>

namespace corvane {

QColor PinnedTool::colorIn(const design::DesignColors &colors) const
{
    switch (color) {
    case Tint::blue:
        return colors.blue;
    case Tint::green:
        return colors.green;
    case Tint::purple:
        return colors.purple;
    case Tint::pink:
        return colors.pink;
    case Tint::cyan:
        return colors.teal;
    case Tint::orange:
        return colors.orange;
    case Tint::indigo:
        return colors.indigo;
    }
    // Reached only with a value outside the enum. The switch has no default case, so compilers can
    // warn when a new tint is not handled.
    return colors.blue;
}

const std::vector<PinnedTool> &PinnedTool::all()
{
    // Built on the first call and kept until the program ends, so references to it stay valid. The
    // first field is the id that the settings' hidden set and order refer to.
    static const std::vector<PinnedTool> catalogue = {
        { QStringLiteral("ports"), QStringLiteral("Ports"), QStringLiteral("network"),
          QStringLiteral("ports"), Tint::blue,
          QStringLiteral("Monitor listening TCP ports across your projects.") },
        { QStringLiteral("terminals"), QStringLiteral("Terminals"), QStringLiteral("terminal.fill"),
          QStringLiteral("terminals"), Tint::green,
          QStringLiteral("View and manage terminal sessions across all chats.") },
        { QStringLiteral("skills"), QStringLiteral("Skills"), QStringLiteral("puzzlepiece.extension.fill"),
          QStringLiteral("skills"), Tint::purple,
          QStringLiteral("Browse and manage Claude Code skills and commands.") },
        { QStringLiteral("agents"), QStringLiteral("Agents"),
          QStringLiteral("person.crop.rectangle.stack.fill"), QStringLiteral("agents"), Tint::pink,
          QStringLiteral("Browse and edit reusable Claude Code subagents.") },
        { QStringLiteral("flows"), QStringLiteral("Flows"), QStringLiteral("bonjour"),
          QStringLiteral("flows"), Tint::cyan,
          QStringLiteral("Author automation flows that drive the Run Agent feature.") },
        { QStringLiteral("pulse"), QStringLiteral("Pulse"), QStringLiteral("bolt.horizontal.fill"),
          QStringLiteral("pulse"), Tint::orange,
          QStringLiteral("Timeline of all chat activity across projects.") },
        { QStringLiteral("planner"), QStringLiteral("Planner"), QStringLiteral("checklist"),
          QStringLiteral("planner"), Tint::indigo,
          QStringLiteral("Manage issues and plans across all projects.") },
    };
    return catalogue;
}

std::vector<PinnedTool> PinnedTool::visibleTools(const AppSettings &settings)
{
    // When this is on, the hidden set is ignored.
    const bool all = settings.enableAllTools();
    const QSet<QString> hidden = settings.disabledTools();
    std::vector<PinnedTool> kept;
    for (const PinnedTool &tool : PinnedTool::all())
        if (all || !hidden.contains(tool.id))
            kept.push_back(tool);
    const QStringList order = settings.toolOrder();
    if (order.isEmpty())
        return kept;
    // The first occurrence counts; unlisted tools follow in catalogue order.
    const auto rank = [&order](const PinnedTool &tool) {
        const int at = int(order.indexOf(tool.id));
        return at < 0 ? std::numeric_limits<int>::max() : at;
    };
    // Unlisted tools share the highest rank, and only a stable sort keeps them in catalogue order.
    // With a saved order of "pulse", "ports" and nothing hidden, the result is pulse, ports,
    // terminals, skills, agents, flows, planner.
    std::stable_sort(kept.begin(), kept.end(),
                     [&rank](const PinnedTool &a, const PinnedTool &b) { return rank(a) < rank(b); });
    return kept;
}

std::vector<PinnedTool> PinnedTool::visibleTools()
{
    return visibleTools(AppSettings::shared());
}

// Four tools form two rows of two rather than a row of three and a single one. From five on there
// are always three columns.
int PinnedToolsGeometry::columns(int toolCount)
{
    if (toolCount <= 1)
        return 1;
    if (toolCount == 2 || toolCount == 4)
        return 2;
    return 3;
}

int PinnedToolsGeometry::rows(int toolCount)
{
    if (toolCount <= 0)
        return 0;
    const int cols = columns(toolCount);
    // Division rounded up: 7 tools in 3 columns give (7 + 2) / 3 = 3 rows.
    return (toolCount + cols - 1) / cols;
}

int PinnedToolsGeometry::height(int toolCount)
{
    const int r = rows(toolCount);
    // Gaps lie only between rows: 7 tools take 3 * 36 + 2 * 6 = 120. The lower bound of 0 keeps an
    // empty grid at height 0 instead of -6.
    return r * rowHeight + std::max(r - 1, 0) * spacing;
}

} // namespace corvane
