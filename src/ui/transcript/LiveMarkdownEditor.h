#pragma once

#include <QSizeF>
#include <QWidget>

#include <optional>

namespace corvane::transcript {

class MarkdownTextView;

// Edits markdown as source: the text keeps every marker and is restyled after each change.
// `textChanged` carries user edits only; a text set from outside is shown and styled without
// coming back as an edit.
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

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    void textViewChanged();

    MarkdownTextView *m_textView;
    QString m_text;
    qreal m_baseFontSize = 14;
};

} // namespace corvane::transcript
