#include "app/AppInspectorPresenter.h"

#include "ui/windows/FilePreviewWindowController.h"

namespace corvane {

void AppInspectorPresenter::showFilePreview(const QUrl &url, QWidget *)
{
    FilePreviewWindowController::open(url);
}

} // namespace corvane
