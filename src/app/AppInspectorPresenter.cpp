#include "app/AppInspectorPresenter.h"

#include "ui/windows/FilePreviewWindowController.h"
#include "ui/windows/SkillVersionPreviewWindowController.h"

namespace corvane {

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
