#pragma once

#include "ui/sidebar/SidebarPresenter.h"
#include "ui/tools/PinnedTool.h"

#include <QHash>

#include <optional>
#include <vector>

namespace corvane {

class AppSettings;
class PinnedToolTab;

// The sidebar's grid of pinned-tool tabs: up to three columns of 36-point tabs, the last row
// left-aligned. Tabs reorder live while one is dragged over them; a drop saves the order shown.
class PinnedToolsGridView : public PinnedToolsWidget
{
    Q_OBJECT
public:
    // `settings` defaults to the shared settings.
    PinnedToolsGridView(const std::vector<PinnedTool> &tools, const std::optional<QString> &selectedToolId,
                        QWidget *parent = nullptr, AppSettings *settings = nullptr);

    void setSelectedToolId(const std::optional<QString> &toolId) override;
    std::optional<QString> selectedToolId() const { return m_selected; }
    bool reloadTools() override;

    // The ids in the order shown (during a drag it runs ahead of the saved order).
    QStringList orderedIds() const;
    std::optional<QString> draggedToolId() const { return m_dragged; }
    PinnedToolTab *tab(const QString &toolId) const { return m_tabs.value(toolId); }

    // A drag of a tab: begin marks it, the tabs' drop events move and save, finish runs after the
    // platform's drag returns and drops a drag released elsewhere.
    void beginDrag(const QString &toolId);
    void finishDrag();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setTools(const std::vector<PinnedTool> &tools);
    void layoutTabs(bool animated = false);
    void startDrag(const QString &toolId);
    void dragEntered(const QString &targetId);
    void dropOn(const QString &targetId);
    void tap(const QString &toolId);
    int indexOf(const QString &toolId) const;

    AppSettings *m_settings;
    std::vector<PinnedTool> m_tools;
    std::vector<PinnedTool> m_ordered;
    std::optional<QString> m_selected;
    std::optional<QString> m_dragged;
    bool m_dropped = false;
    QHash<QString, PinnedToolTab *> m_tabs;
};

} // namespace corvane
