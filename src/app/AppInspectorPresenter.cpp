#include "app/AppInspectorPresenter.h"

#include "ui/sourcecontrol/ModifiedView.h"
#include "ui/windows/DiffWindowController.h"
#include "ui/windows/FilePreviewWindowController.h"
#include "ui/windows/SkillVersionPreviewWindowController.h"

namespace corvane {

QWidget *AppInspectorPresenter::makeModifiedPage(InspectorViewModel &inspector, QWidget *parent)
{
    return new ModifiedView(inspector, this, parent);
}

void AppInspectorPresenter::showDiff(const QUrl &workingDirectory, const QString &filePath,
                                     const QUrl &fileURL, QWidget *)
{
    DiffWindowController::open(workingDirectory, filePath, fileURL);
}

void AppInspectorPresenter::showFilePreview(const QUrl &url, QWidget *)
{
    FilePreviewWindowController::open(url);
}

void AppInspectorPresenter::showSkillVersionPreview(const store::Ref<SkillVersion> &version,
                                                    const QString &skillName, QWidget *)
{
    SkillVersionPreviewWindowController::open(version, skillName);
}

} // namespace corvane
