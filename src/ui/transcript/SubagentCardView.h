#pragma once

#include "model/Message.h"
#include "platform/store/Record.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/transcript/RowParts.h"

namespace corvane::transcript {

class TextBlockWidget;

// A subagent's run on one line: its type's symbol and name, the task's first line, and a spinner
// while it runs or a check mark once done. The faint background shows while running or hovered.
class SubagentCardView : public RowWidget
{
    Q_OBJECT
public:
    explicit SubagentCardView(QWidget *parent = nullptr);
    // The description's first line is read once here; completion follows the message.
    void setMessage(store::Ref<Message> message);

    static QString agentIcon(const QString &typeName);
    QString descriptionText() const { return m_description; }
    bool showsBackground() const;

    SymbolView *symbolView() const { return m_symbol; }
    TextBlockWidget *nameView() const { return m_name; }
    TextBlockWidget *descriptionView() const { return m_descriptionText; }
    design::ProgressSpinner *spinner() const { return m_spinner; }
    SymbolView *checkView() const { return m_check; }

protected:
    int doLayout(int width, bool apply) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    store::Ref<Message> m_message;
    QString m_description;
    bool m_complete = false;
    SymbolView *m_symbol;
    TextBlockWidget *m_name;
    TextBlockWidget *m_descriptionText;
    design::ProgressSpinner *m_spinner;
    SymbolView *m_check;
};

} // namespace corvane::transcript
