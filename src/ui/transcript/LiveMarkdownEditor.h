#pragma once

#include <QSizeF>
#include <QWidget>

#include <optional>

namespace corvane::transcript {

class MarkdownTextView;

// Edits markdown as source: the text keeps every marker and is restyled after each change.
// `textChanged` carries user edits only; a text set from outside is shown and styled without
// coming back as an edit. The text keeps its own characters (no-break spaces, U+2028) and, after
// an edit, its own line ending.
class LiveMarkdownEditor : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal kReadOnlyBaseFontSize = 12;

    explicit LiveMarkdownEditor(QWidget *parent = nullptr);
    // A non-editable view of a markdown file at the preview size.
    static LiveMarkdownEditor *makeReadOnly(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    qreal baseFontSize() const { return m_baseFontSize; }
    void setBaseFontSize(qreal size);

    std::optional<qreal> maxContentWidth() const;
    void setMaxContentWidth(std::optional<qreal> width);
    QSizeF contentInsets() const;
    void setContentInsets(const QSizeF &insets);

    bool isReadOnly() const;
    void setReadOnly(bool readOnly);

    MarkdownTextView *textView() const { return m_textView; }

    // With a save key, Ctrl+S in the editor is the editor's own (before any menu or page key)
    // and comes out as `saveRequested`.
    void setClaimsSaveKey(bool claims) { m_claimsSaveKey = claims; }

Q_SIGNALS:
    void textChanged(const QString &text);
    void saveRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textViewChanged();
    // The view's lines, each break one '\n', every character as typed.
    QString shownText() const;

    MarkdownTextView *m_textView;
    QString m_text;
    // m_text as the view holds it, and the line ending an edit is written with.
    QString m_shownText;
    QString m_lineEnding = QStringLiteral("\n");
    qreal m_baseFontSize = 14;
    bool m_claimsSaveKey = false;
};

} // namespace corvane::transcript
