#pragma once

#include "agent/AgentRecords.h"
#include "ui/design/FloatingPanel.h"

namespace corvane {

class QuestionSheetView;

// The floating panel in which the chat on screen answers the agent's question: the question sheet
// over the chat's window. It closes itself before it reports the answer or the cancel; closed, it
// reports nothing more.
class QuestionPanelWindowController : public FloatingPanel
{
    Q_OBJECT
public:
    static constexpr QSize initialContentSize { 480, 240 };

    QuestionPanelWindowController(const QList<AgentQuestion> &questions, QWidget *parentWindow);

    QuestionSheetView *sheetView() const { return m_sheet; }

Q_SIGNALS:
    void answered(const QString &answer);
    void cancelled();

private:
    QuestionSheetView *m_sheet;
};

} // namespace corvane
