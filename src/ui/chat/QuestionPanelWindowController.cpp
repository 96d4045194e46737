/*
 * Wraps the question sheet in a floating panel and passes its answer or cancel on as its own
 * signal, but only when settle() returns true, so a repeated Return or click reports nothing more.
 */
#include "ui/chat/QuestionPanelWindowController.h"

#include "ui/chat/QuestionSheetView.h"

namespace corvane {

QuestionPanelWindowController::QuestionPanelWindowController(const QList<AgentQuestion> &questions,
                                                             QWidget *parentWindow)
    : FloatingPanel(parentWindow, initialContentSize)
    , m_sheet(new QuestionSheetView(questions, this))
{
    connect(m_sheet, &QuestionSheetView::answered, this, [this](const QString &answer) {
        if (settle())
            Q_EMIT answered(answer);
    });
    connect(m_sheet, &QuestionSheetView::cancelled, this, [this] {
        if (settle())
            Q_EMIT cancelled();
    });
    setSheet(m_sheet);
}

} // namespace corvane
