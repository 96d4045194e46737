#pragma once

#include "ui/transcript/RowParts.h"

namespace corvane::design {
class KestoButton;
}

namespace corvane::transcript {

// A row's content with a copy line under it: the line is always there, its button shows while
// the pointer is over the row and turns into a green check mark for 1.5 s after a copy.
class CopyableMessageWrapper : public RowWidget
{
    Q_OBJECT
public:
    // Takes ownership of `content`.
    CopyableMessageWrapper(QWidget *content, Qt::Alignment alignment, QWidget *parent = nullptr);

    QString content() const { return m_copyText; }
    void setContent(const QString &text) { m_copyText = text; }
    QWidget *messageContent() const { return m_content; }
    design::KestoButton *copyButton() const { return m_button; }
    CopyFeedback *copyFeedback() const { return m_feedback; }

protected:
    int doLayout(int width, bool apply) const override;
    void hoverChanged() override;

private:
    void showCopied(bool copied);

    QWidget *m_content;
    Qt::Alignment m_alignment;
    QString m_copyText;
    design::KestoButton *m_button;
    CopyFeedback *m_feedback;
};

} // namespace corvane::transcript
