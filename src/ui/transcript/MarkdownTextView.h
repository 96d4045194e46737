#pragma once

#include <QSizeF>
#include <QTextEdit>

#include <functional>
#include <optional>

namespace corvane::ui {
class LongLineReveal;
}

namespace corvane::transcript {

// A plain-text editor that can hold its text in a centred column: with a maximum content width
// the horizontal inset is half the spare width, never under `minHorizontalInset`, and it moves
// only when the change exceeds one point.
class MarkdownTextView : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr qreal kMinHorizontalInset = 16;

    explicit MarkdownTextView(QWidget *parent = nullptr);

    std::optional<qreal> maxContentWidth() const { return m_maxContentWidth; }
    void setMaxContentWidth(std::optional<qreal> width);

    // The text inset (horizontal, vertical) around the text.
    QSizeF contentInsets() const { return { m_horizontalInset, m_verticalInset }; }
    void setContentInsets(const QSizeF &insets);
    qreal horizontalInset() const { return m_horizontalInset; }

    // Styles the text as markdown source at this base size, again whenever the palette or the
    // text-size scale changes; none leaves the text unstyled.
    void setStylingBaseSize(std::optional<qreal> baseFontSize);
    std::optional<qreal> stylingBaseSize() const { return m_stylingBaseSize; }

    // The text as typed: no-break spaces and U+2028 kept, lines joined by '\n'.
    QString rawText() const;
    // Replaces the text as setPlainText does, a long line included.
    void replaceText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void applyCentring();
    void applyInsets();
    void restyle();
    void styleVisibleText();
    // Runs `edit`, which brings in a long text, at the width the text keeps once it is in.
    void withLongTextShown(const std::function<void()> &edit);

    std::optional<qreal> m_maxContentWidth;
    qreal m_horizontalInset = 0;
    qreal m_verticalInset = 0;
    std::optional<qreal> m_stylingBaseSize;
    ui::LongLineReveal *m_reveal;
    bool m_inLongEdit = false;
};

} // namespace corvane::transcript
