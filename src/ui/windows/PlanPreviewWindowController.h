#pragma once

#include "ui/windows/OwnedWindowController.h"

#include <QString>

namespace corvane {

// The window of a planner issue's plan, known by the issue's title. Only its state and its closing
// exist so far: nothing opens it, and its window has no content yet.
class PlanPreviewWindowController : public OwnedWindowController
{
    Q_OBJECT
public:
    // Makes the controller and its (hidden, empty) window; it stays alive until the window closes.
    static PlanPreviewWindowController *make(const QString &issueTitle);
    static QList<PlanPreviewWindowController *> openControllers();

    QString issueTitle() const { return m_issueTitle; }

private:
    explicit PlanPreviewWindowController(const QString &issueTitle);

    QString m_issueTitle;
};

} // namespace corvane
