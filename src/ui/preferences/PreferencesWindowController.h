#pragma once

#include "ui/foundation/SingleWindow.h"
#include "ui/preferences/PreferencesInspectorView.h"
#include "ui/preferences/PreferencesState.h"

#include <QMap>
#include <QPointer>
#include <QUuid>

#include <optional>

class QListWidget;
class QSplitter;
class QStackedWidget;

namespace corvane {

// The settings window, one at a time: the tab sidebar, the selected tab's pane under its header,
// and the inspector column (collapsed while it has nothing to show). Closing it frees the window,
// its state and every pane; the next one starts on General.
class PreferencesWindowController : public SingleWindowController
{
    Q_OBJECT
public:
    static constexpr QSize windowSize { 850, 550 };
    static constexpr QSize minimumWindowSize { 850, 450 };
    static constexpr int sidebarWidth = 200;
    static constexpr int minimumContentWidth = 650;
    static constexpr int minimumInspectorWidth = 300;
    static constexpr int maximumInspectorWidth = 350;

    // Opens the window (or brings the open one forward) and, given a tab, selects it.
    static void show(std::optional<PreferencesTab> tab = std::nullopt);
    static PreferencesWindowController *current();

    PreferencesStateModel &state() { return m_state; }
    // The tab whose pane the content column shows.
    PreferencesTab shownTab() const { return m_shownTab; }
    QWidget *pane(PreferencesTab tab) const { return m_panes.value(tab); }
    QSplitter *splitter() const { return m_splitter; }
    QListWidget *sidebar() const { return m_sidebar; }
    QWidget *inspector() const { return m_inspector; }
    PreferencesInspectorView *inspectorView() const { return m_inspectorView; }
    bool inspectorCollapsed() const;

    // The window's content, built as the controller builds it (also for the gallery).
    static QWidget *makeTabPane(PreferencesTab tab, QWidget *parent);
    // `pane` under the tab's header.
    static QWidget *framePane(PreferencesTab tab, QWidget *pane, QWidget *parent);

private:
    PreferencesWindowController();
    void scheduleApply();
    void applyState();
    void setInspectorCollapsed(bool collapsed);
    void showInInspector(const PreferencesInspectorContent &content, const QUuid &id);

    PreferencesStateModel m_state;
    PreferencesTab m_shownTab = PreferencesTab::general;
    QMap<PreferencesTab, QWidget *> m_panes;
    QSplitter *m_splitter = nullptr;
    QListWidget *m_sidebar = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_inspector = nullptr;
    QPointer<PreferencesInspectorView> m_inspectorView;
    QUuid m_inspectorShownId;
    // Where the window was before the inspector widened it; it goes back when the inspector closes.
    std::optional<QRect> m_geometryBeforeInspector;
    bool m_applyPending = false;
};

} // namespace corvane
