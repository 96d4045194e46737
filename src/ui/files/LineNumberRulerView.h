#pragma once

#include <QFont>
#include <QWidget>

namespace corvane {

class SaveableTextView;

// The editor's line numbers, in the text view's left margin: for each logical line (a block) that
// reaches the visible area, its 1-based number, right-aligned and centred on the line's first
// wrapped row. Its width follows the digits of the line count (at least two).
class LineNumberRulerView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int initialThickness = 40;
    static constexpr int labelGap = 8; // from the right edge
    static constexpr int extraWidth = 14;

    explicit LineNumberRulerView(SaveableTextView *textView);

    const QFont &labelFont() const { return m_labelFont; }
    int ruleThickness() const { return m_thickness; }
    // Line feeds plus one (an empty text has one line).
    static int lineCount(const QString &text);
    // The width for `lines` lines in `font`: "9" repeated for the digits (at least 2), rounded
    // up, plus 14.
    static int thicknessFor(int lines, const QFont &font);
    // Recomputes the width from the text's lines; changes it only when it differs by more than 0.5.
    void updateRuleThickness();
    // For a document of `lines` lines about to be shown.
    void updateRuleThickness(int lines);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SaveableTextView *m_textView;
    QFont m_labelFont;
    int m_thickness = initialThickness;
};

} // namespace corvane
