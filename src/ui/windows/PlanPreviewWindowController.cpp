/*
 * Makes a top-level window titled with the issue's title and registers its controller in the list
 * kept for this class.
 */
#include "ui/windows/PlanPreviewWindowController.h"

namespace corvane {

PlanPreviewWindowController *PlanPreviewWindowController::make(const QString &issueTitle)
{
    // The caller does not delete the result: closing the window does, through the base class.
    return new PlanPreviewWindowController(issueTitle);
}

QList<PlanPreviewWindowController *> PlanPreviewWindowController::openControllers()
{
    return openControllersOf<PlanPreviewWindowController>();
}

PlanPreviewWindowController::PlanPreviewWindowController(const QString &issueTitle)
    : OwnedWindowController(new QWidget(nullptr, Qt::Window), openListOf<PlanPreviewWindowController>())
    , m_issueTitle(issueTitle)
{
    window()->setObjectName(QStringLiteral("planPreviewWindow"));
    window()->setWindowTitle(issueTitle);
    closeOnEscapeAndCtrlW();
}

} // namespace corvane
