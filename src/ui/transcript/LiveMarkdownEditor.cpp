#include "ui/transcript/LiveMarkdownEditor.h"

#include "ui/transcript/MarkdownTextView.h"

#include <QVBoxLayout>

namespace corvane::transcript {

LiveMarkdownEditor::LiveMarkdownEditor(QWidget *parent)
    : QWidget(parent)
    , m_textView(new MarkdownTextView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);
    setFocusProxy(m_textView);
    m_textView->setStylingBaseSize(m_baseFontSize);
    connect(m_textView, &QTextEdit::textChanged, this, &LiveMarkdownEditor::textViewChanged);
}

LiveMarkdownEditor *LiveMarkdownEditor::makeReadOnly(const QString &text, QWidget *parent)
{
    auto *editor = new LiveMarkdownEditor(parent);
    editor->setBaseFontSize(kReadOnlyBaseFontSize);
    editor->setReadOnly(true);
    editor->setText(text);
    return editor;
}

void LiveMarkdownEditor::setText(const QString &text)
{
    m_text = text;
    // Only a differing text replaces the content; the styler restyles it as it arrives.
    if (m_textView->toPlainText() != text)
        m_textView->setPlainText(text);
}

void LiveMarkdownEditor::textViewChanged()
{
    const QString current = m_textView->toPlainText();
    if (current == m_text)
        return; // the echo of setText
    m_text = current;
    Q_EMIT textChanged(m_text);
}

void LiveMarkdownEditor::setBaseFontSize(qreal size)
{
    m_baseFontSize = size;
    m_textView->setStylingBaseSize(size);
}

std::optional<qreal> LiveMarkdownEditor::maxContentWidth() const
{
    return m_textView->maxContentWidth();
}

void LiveMarkdownEditor::setMaxContentWidth(std::optional<qreal> width)
{
    m_textView->setMaxContentWidth(width);
}

QSizeF LiveMarkdownEditor::contentInsets() const
{
    return m_textView->contentInsets();
}

void LiveMarkdownEditor::setContentInsets(const QSizeF &insets)
{
    m_textView->setContentInsets(insets);
}

bool LiveMarkdownEditor::isReadOnly() const
{
    return m_textView->isReadOnly();
}

void LiveMarkdownEditor::setReadOnly(bool readOnly)
{
    m_textView->setReadOnly(readOnly);
    m_textView->setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                 : Qt::TextEditorInteraction);
}

} // namespace corvane::transcript
