/*
 * Runs one import window per project. open() finds or creates the controller, which builds the
 * view model and the content view and connects the model's signals. An import ends in finish() by
 * one of two ways: the view model's onImport signal after a multiple import, or runSingleImport()
 * after a choice in the preview. finish() passes the result to the opener's handler and closes the
 * window.
 */
#include "ui/windows/ImportWindowController.h"

#include "model/Project.h"
#include "session/ImportService.h"
#include "ui/windows/ImportPreviewWindowController.h"
#include "ui/windows/ImportWindowContentView.h"

#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

QList<ImportWindowController *> ImportWindowController::openControllers()
{
    return openControllersOf<ImportWindowController>();
}

// Returns null for a null project. When a window for the same project id is open, that controller
// is returned and the container and handler passed in are dropped.
ImportWindowController *ImportWindowController::open(const store::Ref<Project> &project,
                                                     std::shared_ptr<store::ModelContainer> container,
                                                     Handler onImport)
{
    if (!project)
        return nullptr;
    for (ImportWindowController *controller : openControllers()) {
        if (controller->projectId() == project->id()) {
            controller->bringForward();
            return controller;
        }
    }
    auto *controller = new ImportWindowController(project, std::move(container), std::move(onImport));
    // Only a newly made window is centred here.
    centreOnScreen(controller->window());
    controller->bringForward();
    return controller;
}

ImportWindowController::ImportWindowController(const store::Ref<Project> &project,
                                               std::shared_ptr<store::ModelContainer> container,
                                               Handler onImport)
    : OwnedWindowController(new QWidget(nullptr, Qt::Window), openListOf<ImportWindowController>())
    , m_onImport(std::move(onImport))
{
    QWidget *frame = window();
    frame->setObjectName(QStringLiteral("importWindow"));
    // Linux window managers always draw a title bar; it carries the view's own title.
    frame->setWindowTitle(QStringLiteral("Import Sessions"));
    frame->resize(windowSize);
    frame->setMinimumSize(minimumSize);

    // Has to exist before the content view, whose constructor already reads from it. The
    // controller is its parent, while the content view belongs to the frame.
    m_viewModel
        = new ImportWindowViewModel(project->id(), project->path().toLocalFile(), std::move(container), this);
    connect(m_viewModel, &ImportWindowViewModel::onImport, this, &ImportWindowController::finish);
    connect(m_viewModel, &ImportWindowViewModel::onPreview, this, &ImportWindowController::showPreview);

    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new ImportWindowContentView(m_viewModel, frame);
    layout->addWidget(m_content);
}

void ImportWindowController::finish(const ImportWindowResult &result)
{
    // An import can end after the user has closed the window; its result then no longer reaches
    // the handler.
    if (isClosing())
        return;
    if (m_onImport)
        m_onImport(result);
    window()->close();
}

void ImportWindowController::showPreview(const ImportableSession &session)
{
    // The callback may run when this controller is already gone, so it holds a guarded pointer
    // that turns null instead of a bare "this".
    QPointer<ImportWindowController> self(this);
    ImportPreviewWindowController::open(
        session,
        [self](const ImportableSession &chosen) {
            if (self && !self->isClosing())
                self->importSingleSession(chosen);
        },
        this);
}

void ImportWindowController::importSingleSession(const ImportableSession &session)
{
    runSingleImport(session);
}

// Takes the session by value: the coroutine outlives the call that started it, and a reference
// might not.
QCoro::Task<> ImportWindowController::runSingleImport(ImportableSession session)
{
    QPointer<ImportWindowController> self(this);
    auto task = ImportService::shared().importSessionsInBackground({ session }, m_viewModel->projectId(),
                                                                   m_viewModel->modelContainer());
    const ImportService::BackgroundOutcome outcome = co_await std::move(task);
    // Members may be touched after the wait only once this test has passed.
    if (!self || self->isClosing())
        co_return;
    // With nothing created the window stays open and shows the error. If at least one workspace
    // came out, finish() closes the window and errors travel only as a count in the result.
    if (outcome.workspaceIds.empty()) {
        m_viewModel->setErrorMessage(ImportWindowViewModel::failureText(int(outcome.errors.size())));
        co_return;
    }
    ImportWindowResult result;
    result.workspaceIds = outcome.workspaceIds;
    result.failures = int(outcome.errors.size());
    result.notices = outcome.notices;
    finish(result);
}

} // namespace corvane
