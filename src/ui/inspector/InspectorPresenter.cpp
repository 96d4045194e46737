/*
 * Sends a file to the workspace's editor when an id is given, otherwise to the preview that the
 * subclass implements.
 */
#include "ui/inspector/InspectorPresenter.h"

#include "git/OpenFileService.h"

namespace corvane {

InspectorPresenter::~InspectorPresenter() = default;

void InspectorPresenter::openFile(const QUrl &url, const std::optional<QUuid> &workspaceId, QWidget *parent)
{
    if (workspaceId)
        OpenFileService::shared().open(url, *workspaceId);
    else
        showFilePreview(url, parent);
}

} // namespace corvane
