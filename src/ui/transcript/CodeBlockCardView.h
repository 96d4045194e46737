#pragma once

#include "ui/transcript/CodeHighlighter.h"
#include "ui/transcript/MarkdownBlock.h"
#include "ui/transcript/RowParts.h"

namespace corvane::design {
class KestoNSButton;
}

namespace corvane::transcript {

class TextBlockWidget;

// A fenced code block: a header with the language and a copy button above the highlighted code,
// on the theme's background. Copies the raw code, never the highlighted text.
class CodeBlockCardView : public RowWidget
{
    Q_OBJECT
public:
    explicit CodeBlockCardView(QWidget *parent = nullptr);

    // The label shown for a fence language: trimmed and lower-cased, "text" when empty.
    static QString languageLabel(const QString &language);
    // Header, code at `width` − 24 and its insets.
    static int measureHeight(const StyledText &code, int width);
    // The same with the code's deferred height (see TextBlockWidget::deferredHeight).
    static int deferredHeight(const StyledText &code, int width);

    // Long code lays out only the lines its host settles (see TextBlockWidget's deferred layout).
    void setDeferredLayout(bool deferred);
    bool settle(int width, int top, int bottom, int anchorY, int *grownAbove) override;

    void configure(const QString &language, const StyledText &code, const QString &rawCode, const StyleColor &background);
    // A code block; long code waiting for its highlighting shows plain until the slices end.
    void configure(const MarkdownBlock &block);
    bool isHighlightPending() const { return bool(m_highlightConnection); }

    QString rawCode() const { return m_rawCode; }
    QString languageText() const;
    TextBlockWidget *codeView() const { return m_code; }
    design::KestoNSButton *copyButton() const { return m_copyButton; }
    CopyFeedback *copyFeedback() const { return m_feedback; }
    void copyPressed();

Q_SIGNALS:
    // Deferred code laid out an estimated piece while painting: the card's height differs.
    void estimateCorrected();

protected:
    int doLayout(int width, bool apply) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    void requestHighlight();
    void applyHighlight(const HighlightedCode &highlighted);

    TextBlockWidget *m_label;
    design::KestoNSButton *m_copyButton;
    TextBlockWidget *m_code;
    CopyFeedback *m_feedback;
    QString m_rawCode;
    StyleColor m_background;
    QString m_language;
    QFont m_codeFont;
    QMetaObject::Connection m_highlightConnection;
};

} // namespace corvane::transcript
