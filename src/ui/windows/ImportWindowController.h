#pragma once

#include "platform/store/Record.h"
#include "ui/windows/ImportWindowViewModel.h"
#include "ui/windows/OwnedWindowController.h"

#include <functional>

namespace corvane {

class ImportWindowContentView;
class Project;

// The import window of one project: lists the project's earlier sessions, previews one, imports
// the chosen ones and hands what was created to the opener's handler, then closes.
class ImportWindowController : public OwnedWindowController
{
    Q_OBJECT
public:
    using Handler = std::function<void(const ImportWindowResult &result)>;
    static constexpr QSize windowSize { 700, 550 };
    static constexpr QSize minimumSize { 500, 400 };

    // Opens the project's window, or brings the open one forward (its handler stays).
    static ImportWindowController *open(const store::Ref<Project> &project,
                                        std::shared_ptr<store::ModelContainer> container, Handler onImport);
    static QList<ImportWindowController *> openControllers();

    QUuid projectId() const { return m_viewModel->projectId(); }
    ImportWindowViewModel *viewModel() const { return m_viewModel; }
    ImportWindowContentView *contentView() const { return m_content; }
    // Imports the one session a preview hands back; a failure shows in the error line.
    void importSingleSession(const ImportableSession &session);

private:
    ImportWindowController(const store::Ref<Project> &project,
                           std::shared_ptr<store::ModelContainer> container, Handler onImport);
    QCoro::Task<> runSingleImport(ImportableSession session);
    void finish(const ImportWindowResult &result);
    void showPreview(const ImportableSession &session);

    Handler m_onImport;
    ImportWindowViewModel *m_viewModel;
    ImportWindowContentView *m_content;
};

} // namespace corvane
