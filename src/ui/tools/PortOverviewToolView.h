#pragma once

#include "platform/store/Record.h"
#include "services/PortService.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include <QMessageBox>
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class Project;
class SidebarViewModel;
class ToolPageHeader;
class WindowStateModel;

namespace design {
class KestoButton;
}
namespace ui {
class RenderObserver;
}

// One port of the Ports page: the port, its project and process, and (under the pointer) the
// buttons that open it in the browser and stop its process after a confirmation.
class PortRowView : public QWidget
{
    Q_OBJECT
public:
    PortRowView(const PortInfo &port, PortService *service, QWidget *parent = nullptr);

    const PortInfo &port() const { return m_port; }
    void setPort(const PortInfo &port);
    bool isHovered() const { return m_hovered; }
    bool showsKillConfirm() const { return m_confirm != nullptr; }
    QMessageBox *killConfirmation() const { return m_confirm; }
    design::KestoButton *browserButton() const { return m_browser; }
    design::KestoButton *stopButton() const { return m_stop; }
    qreal actionsOpacity() const;

    static QString browserHelp(const PortInfo &port);
    static QString confirmationTitle(const PortInfo &port);
    static QString confirmationMessage(const PortInfo &port);
    // "http://<display address>:<port>"; none when that makes no URL.
    static std::optional<QUrl> browserUrl(const PortInfo &port);

    void openInBrowser();
    void askToStop();

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovered(bool hovered);
    int contentHeight() const;

    PortInfo m_port;
    QPointer<PortService> m_service;
    bool m_hovered = false;
    QWidget *m_actions;
    design::KestoButton *m_browser;
    design::KestoButton *m_stop;
    QPointer<QMessageBox> m_confirm;
};

// The Ports tool page: the listening TCP ports of the user's projects, with counts over the list,
// rescanned every 15 seconds while shown and whenever the projects' folders change.
class PortOverviewToolView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double refreshIntervalSeconds = 15;
    static constexpr int maxContentWidth = 800;
    enum class ContentState { scanning, list, empty };
    struct Metrics {
        int openPorts = 0;
        int processes = 0;
        int projectsActive = 0;
        bool operator==(const Metrics &) const = default;
    };

    // Takes the service over.
    PortOverviewToolView(WindowStateModel *windowState, SidebarViewModel *sidebarVM, PortService *service,
                         QWidget *parent = nullptr);
    ~PortOverviewToolView() override;

    // The project folder, then every workspace's other working folder, per project in list order.
    static QList<PortService::ProjectScope> projectScopes(const std::vector<store::Ref<Project>> &projects);
    static Metrics metrics(const QList<PortInfo> &ports);
    static ContentState contentStateFor(bool isLoading, bool hasPorts);

    PortService *portService() const { return m_service; }
    ContentState contentState() const;
    ToolPageHeader *header() const { return m_header; }
    design::KestoButton *refreshButton() const { return m_refresh; }
    QWidget *metricsRow() const { return m_metricsRow; }
    // The cards' values and titles, left to right, while the row shows.
    QStringList metricTexts() const;
    // The rows in list order.
    QList<PortRowView *> rows() const;
    PortRowView *row(const QString &portId) const { return m_rows.value(portId); }

Q_SIGNALS:
    void toggleSidebar();
    // Kept for the host; no control of the page emits it.
    void close();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateScopes();
    void syncContent();
    void syncRows();
    void syncMetrics();

    PortService *m_service;
    QPointer<SidebarViewModel> m_sidebarVM;
    ToolPageHeader *m_header;
    design::KestoButton *m_refresh;
    QWidget *m_metricsRow;
    QList<QWidget *> m_metricCards;
    QStackedWidget *m_content;
    QWidget *m_scanning;
    QScrollArea *m_list;
    QWidget *m_rowsHolder;
    QVBoxLayout *m_rowsLayout;
    QWidget *m_empty;
    QHash<QString, PortRowView *> m_rows;
    std::optional<QList<PortService::ProjectScope>> m_scopes; // while on screen
    bool m_onScreen = false;
    ui::RenderObserver *m_scopeObserver;
};

} // namespace corvane
