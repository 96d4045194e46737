#pragma once

#include "ui/design/FloatingPanel.h"

#include <QHash>
#include <QUuid>

#include <memory>

namespace corvane {

class CreatePRSheetView;
class CreatePRViewModel;

// The floating panel of the create-pull-request form, at most one per workspace. It holds its
// model for its own life and closes on Cancel, Escape or a finished creation; a creation still
// running then goes on and links its pull request. Deleted when closed. Main thread only.
class CreatePRWindowController : public FloatingPanel
{
    Q_OBJECT
public:
    static constexpr QSize initialContentSize { 520, 480 };

    // Opens the form for the model's workspace, or brings the one already open to the front (the
    // model passed is then dropped). The parent is the window it is centred on.
    static CreatePRWindowController *show(std::shared_ptr<CreatePRViewModel> viewModel,
                                          QWidget *parentWindow);
    // The open form of a workspace, if any.
    static CreatePRWindowController *activeController(const QUuid &workspaceId);
    static int activeCount();

    CreatePRWindowController(std::shared_ptr<CreatePRViewModel> viewModel, QWidget *parentWindow);
    ~CreatePRWindowController() override;

    const std::shared_ptr<CreatePRViewModel> &viewModel() const { return m_viewModel; }
    CreatePRSheetView *sheetView() const { return m_sheet; }
    // At least 480 high, centred on the parent window, else the main screen.
    void centerOnParentWindow();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    static QHash<QUuid, CreatePRWindowController *> &activeControllers();

    std::shared_ptr<CreatePRViewModel> m_viewModel;
    CreatePRSheetView *m_sheet;
    QUuid m_workspaceId;
};

} // namespace corvane
