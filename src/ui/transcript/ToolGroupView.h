#pragma once

#include "ui/transcript/ChatDisplayItem.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/transcript/RowParts.h"

namespace corvane::transcript {

class TextBlockWidget;
class ToolGroupItemView;

// Two or more consecutive tool calls as one card: a header with the disclosure mark, the group's
// status, up to six tool symbols and the number of calls; expanded, one item row per call.
// Expansion lives in expandedToolGroupIds.
class ToolGroupView : public RowWidget
{
    Q_OBJECT
public:
    explicit ToolGroupView(QWidget *parent = nullptr);

    void setGroup(ToolGroup group);
    const ToolGroup &group() const { return m_group; }

    bool isGroupExpanded() const { return m_expanded; }
    void toggle();

    // Symbols of the first six distinct tools, looked up ignoring case.
    static QStringList toolSymbols(const ToolGroup &group);
    // Every call complete (also when there are none).
    static bool isGroupComplete(const ToolGroup &group);

    QList<SymbolView *> toolSymbolViews() const { return m_toolSymbols; }
    SymbolView *statusSymbol() const { return m_statusSymbol; }
    design::ProgressSpinner *spinner() const { return m_spinner; }
    TextBlockWidget *countView() const { return m_count; }
    TextBlockWidget *disclosureView() const { return m_disclosure; }
    const std::vector<ToolGroupItemView *> &items() const { return m_items; }
    QRect headerRect() const { return m_headerRect; }

Q_SIGNALS:
    void onToggleExpand();

protected:
    int doLayout(int width, bool apply) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void syncItems();
    // Whether the items show the expansion that expandedToolMessageIds holds for their calls.
    static bool itemFollowsExpansion(const ToolGroupItemView &item);
    bool itemsFollowExpansion() const;

    ToolGroup m_group;
    bool m_expanded = false;
    TextBlockWidget *m_disclosure;
    SymbolView *m_statusSymbol;
    design::ProgressSpinner *m_spinner;
    QList<SymbolView *> m_toolSymbols;
    TextBlockWidget *m_count;
    std::vector<ToolGroupItemView *> m_items;
    mutable QRect m_headerRect;
};

} // namespace corvane::transcript
