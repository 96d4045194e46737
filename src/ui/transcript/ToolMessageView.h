#pragma once

#include "model/Message.h"
#include "platform/store/Record.h"
#include "ui/transcript/RowParts.h"

namespace corvane::transcript {

class ChangePreviewPanel;
class TextBlockWidget;

// One tool call: a header (symbol, status and name, argument summary, disclosure mark) and, when
// expanded, the output and the change preview. Expansion lives in expandedToolMessageIds, so a
// row made again for the same call shows it as the user left it.
class ToolCallView : public RowWidget
{
    Q_OBJECT
public:
    struct Insets {
        int outerH, outerV, paddingH, paddingV, radius;
        bool fillWhileExpanded;
    };

    void setMessage(store::Ref<Message> message);
    const store::Ref<Message> &message() const { return m_message; }

    bool isExpanded() const { return m_expanded; }
    // The user's click on the header: nothing unless the call can expand.
    void toggle();

    SymbolView *symbolView() const { return m_symbol; }
    TextBlockWidget *titleView() const { return m_title; }
    TextBlockWidget *summaryView() const { return m_summary; }
    // Hidden when the call cannot expand.
    TextBlockWidget *disclosureView() const { return m_disclosure; }
    TextBlockWidget *outputView() const { return m_output; }
    ChangePreviewPanel *previewPanel() const { return m_preview; }
    QRect headerRect() const { return m_headerRect; }

Q_SIGNALS:
    void onToggleExpand();

protected:
    ToolCallView(const Insets &insets, QWidget *parent);
    int doLayout(int width, bool apply) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void render();

    Insets m_insets;
    store::Ref<Message> m_message;
    bool m_expanded = false;
    SymbolView *m_symbol;
    TextBlockWidget *m_title;
    TextBlockWidget *m_summary;
    TextBlockWidget *m_disclosure;
    TextBlockWidget *m_output;
    ChangePreviewPanel *m_preview = nullptr;
    mutable QRect m_headerRect;
};

// A tool call standing alone in the transcript.
class ToolMessageView : public ToolCallView
{
    Q_OBJECT
public:
    explicit ToolMessageView(QWidget *parent = nullptr);
};

// A tool call inside an expanded group.
class ToolGroupItemView : public ToolCallView
{
    Q_OBJECT
public:
    explicit ToolGroupItemView(QWidget *parent = nullptr);
};

} // namespace corvane::transcript
