#pragma once

#include "model/PRSummary.h"
#include "platform/store/Record.h"
#include "ui/design/FloatingPanel.h"

#include <QUuid>

namespace corvane {

class ConnectPRPanelView;
class Workspace;

// The floating panel of the connect form for one workspace. Connect closes it and then hands the
// chosen pull request on through connectChosen; Cancel closes it and tells nobody. It is deleted
// when closed, so it lives as long as its panel whether or not its opener keeps it.
class ConnectPRWindowController : public FloatingPanel
{
    Q_OBJECT
public:
    static constexpr QSize contentSize { 640, 480 };

    ConnectPRWindowController(store::Ref<Workspace> workspace, QWidget *parentWindow);
    ~ConnectPRWindowController() override;

    // The panel still open for this workspace, if any: asking again brings it forward with what
    // was typed in it, rather than a new empty one.
    static ConnectPRWindowController *openPanel(const QUuid &workspaceId);

    // Makes, shows, centres and focuses a panel; `apiEndpoint` empty: GitHub's.
    static ConnectPRWindowController *open(store::Ref<Workspace> workspace, QWidget *parentWindow,
                                           const QString &apiEndpoint = QString());

    ConnectPRPanelView *panelView() const { return m_panel; }

Q_SIGNALS:
    void connectChosen(const PRSummary &summary);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    ConnectPRPanelView *m_panel;
    QUuid m_workspaceId;
};

// Records the chosen pull request on the workspace; false (and nothing changed) when the record
// has been deleted meanwhile. Saves nothing: the main context saves itself.
bool linkChosenPullRequest(const store::Ref<Workspace> &workspace, const PRSummary &summary);

} // namespace corvane
