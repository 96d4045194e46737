#pragma once

#include "model/Message.h"
#include "ui/transcript/DiffPreview.h"
#include "ui/transcript/RowParts.h"

namespace corvane::transcript {

class TextBlockWidget;

// The lines of a change preview, one under the other: green additions, red removals, grey note.
class DiffPreviewView : public RowWidget
{
    Q_OBJECT
public:
    explicit DiffPreviewView(const std::vector<DiffLine> &lines, QWidget *parent = nullptr);
    const std::vector<DiffLine> &lines() const { return m_lines; }
    TextBlockWidget *textView() const { return m_text; }

protected:
    int doLayout(int width, bool apply) const override;

private:
    void render();

    std::vector<DiffLine> m_lines;
    TextBlockWidget *m_text;
};

// The change preview of a Write or Edit call from its input, in its rounded panel; null for any
// other tool or unreadable input.
class ChangePreviewPanel : public RowWidget
{
    Q_OBJECT
public:
    static ChangePreviewPanel *make(const Message &message, QWidget *parent);
    const std::vector<DiffPreviewView *> &sections() const { return m_sections; }

protected:
    int doLayout(int width, bool apply) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit ChangePreviewPanel(QWidget *parent);
    std::vector<DiffPreviewView *> m_sections;
};

} // namespace corvane::transcript
