/*
 * Wraps a markdown text view and keeps the text twice: as the caller knows it, with its own line
 * endings, and as the view shows it, with plain line feeds. Comparing the view with the second
 * copy tells a user's edit from a text set by code. Edits are converted back to the stored line
 * ending before they are emitted. An event filter on the view takes Ctrl+S while the save key is
 * claimed.
 */
#include "ui/transcript/LiveMarkdownEditor.h"

#include "platform/Text.h"
#include "ui/transcript/MarkdownTextView.h"

#include <QKeyEvent>
#include <QTextDocument>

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
    m_textView->installEventFilter(this);
}

bool LiveMarkdownEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ShortcutOverride before it looks for a shortcut; accepting it makes the key arrive
    // as an ordinary press instead.
    if (watched == m_textView && m_claimsSaveKey
        && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & Qt::ControlModifier) && key->key() == Qt::Key_S) {
            // Claimed before any shortcut of the window can take it, then saved on the press.
            event->accept();
            // One keystroke can bring both events, so only the press emits and the save is asked
            // for once.
            if (event->type() == QEvent::KeyPress)
                Q_EMIT saveRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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
    // Both copies are set before the view changes, because its change signal runs textViewChanged,
    // which must find them equal to stay silent. The call also notes the line ending that later
    // edits are written with.
    m_shownText = withLineFeeds(text, &m_lineEnding);
    // The text document takes U+2029 as a paragraph break, so it has to count as a line feed for
    // the comparison to match.
    m_shownText.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Only a differing text replaces the content; the styler restyles it as it arrives.
    if (shownText() != m_shownText)
        m_textView->replaceText(text);
}

QString LiveMarkdownEditor::shownText() const
{
    // Not toPlainText(): it turns no-break spaces into spaces and U+2028 into a line break.
    return m_textView->rawText();
}

void LiveMarkdownEditor::textViewChanged()
{
    const QString current = shownText();
    if (current == m_shownText)
        return; // the echo of setText, or a change of looks
    m_shownText = current;
    if (m_lineEnding == QLatin1String("\n")) {
        m_text = current;
    } else {
        m_text = current;
        // With a "\r\n" ending, a shown "a\nb" is stored and emitted as "a\r\nb". Every break gets
        // the one noted ending, so a text that mixed several comes out uniform after its first
        // edit.
        m_text.replace(QLatin1Char('\n'), m_lineEnding);
    }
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
    // Set after setReadOnly, since QTextEdit replaces the interaction flags there. In the other
    // order, selecting by keyboard would be lost in a read-only view.
    m_textView->setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                 : Qt::TextEditorInteraction);
}

} // namespace corvane::transcript
