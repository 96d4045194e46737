#pragma once

#include "services/TerminalService.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AgentsMetricCard;
class WindowStateModel;

namespace design {
class AnimatedValue;
class KestoButton;
class ProfileColorBadge;
} // namespace design

// One terminal of the Terminals tool: status dot, project badge, name and tag, folder, and on
// hover the open and stop buttons.
class TerminalRowView : public QWidget
{
    Q_OBJECT
public:
    TerminalRowView(const TerminalInfo &terminal, TerminalService *service, QWidget *parent = nullptr);

    const TerminalInfo &terminal() const { return m_terminal; }
    void setTerminal(const TerminalInfo &terminal);
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    design::KestoButton *openButton() const { return m_open; }
    design::KestoButton *stopButton() const { return m_stop; }
    QWidget *actions() const { return m_actions; }
    QLabel *tagLabel() const { return m_tag; }
    QLabel *pathLabel() const { return m_path; }
    QWidget *projectBadge() const { return m_badge; }
    // The open stop confirmation, while one is shown.
    QMessageBox *stopConfirmation() const { return m_confirm; }

signals:
    // The open button: the terminal's workspace when it has one, else its chat.
    void navigateToWorkspaceRequested(const QUuid &workspaceId);
    void navigateToChatRequested(const QUuid &chatId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void open();
    void confirmStop();

    TerminalInfo m_terminal;
    QPointer<TerminalService> m_service;
    bool m_hovered = false;
    design::AnimatedValue *m_hover;
    QWidget *m_dot;
    QWidget *m_badge;
    design::ProfileColorBadge *m_badgeDot;
    QLabel *m_project;
    QLabel *m_name;
    QLabel *m_tag;
    QLabel *m_path;
    QWidget *m_actions;
    design::KestoButton *m_open;
    design::KestoButton *m_stop;
    QPointer<QMessageBox> m_confirm;
};

// The Terminals tool page: every open terminal of every workspace, with counts, refreshed every
// 10 s while on screen. It owns its service.
class TerminalOverviewToolView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int autoRefreshSeconds = 10;

    TerminalOverviewToolView(WindowStateModel *windowState, TerminalService *service,
                             QWidget *parent = nullptr);

    TerminalService *terminalService() const { return m_service; }

    // For tests and the gallery.
    QWidget *header() const { return m_header; }
    design::KestoButton *sidebarButton() const { return m_sidebarButton; }
    design::KestoButton *refreshButton() const { return m_refreshButton; }
    QWidget *metricStrip() const { return m_metricStrip; }
    QList<AgentsMetricCard *> metricCards() const { return m_metrics; }
    QStackedWidget *content() const { return m_states; }
    QList<TerminalRowView *> rows() const { return m_rows; }

signals:
    void toggleSidebarRequested();
    // A row's open button.
    void navigateToWorkspaceRequested(const QUuid &workspaceId);
    void navigateToChatRequested(const QUuid &chatId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildHeader();
    void buildContent();
    void render();
    void renderRows();

    QPointer<WindowStateModel> m_windowState;
    TerminalService *m_service;

    QWidget *m_header = nullptr;
    design::KestoButton *m_sidebarButton = nullptr;
    design::KestoButton *m_refreshButton = nullptr;
    QWidget *m_metricStrip = nullptr;
    QList<AgentsMetricCard *> m_metrics;
    QStackedWidget *m_states = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QList<QLabel *> m_scaledLabels;
    QLabel *m_emptyIcon = nullptr;
    QList<TerminalRowView *> m_rows;
};

} // namespace corvane
