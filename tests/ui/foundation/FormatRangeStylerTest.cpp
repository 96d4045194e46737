#include "MainThreadWatch.h"
#include "TestSupport.h"

#include "ui/foundation/FormatRangeStyler.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr int kLines = 40000;
constexpr int kWordsPerLine = 50;
constexpr int kWordLength = 4; // and a space after each

// The ranges a highlighter worked out for line `line`, positions within that line.
QVector<QTextLayout::FormatRange> rangesOfLine(const std::vector<QTextCharFormat> &formats, int line)
{
    QVector<QTextLayout::FormatRange> out;
    for (int word = 0; word < kWordsPerLine; ++word)
        out.append(
            { word * (kWordLength + 1), kWordLength, formats[size_t((line + word) % formats.size())] });
    return out;
}

} // namespace

TEST(FormatRangeStylerTest, ALongTextIsStyledWhereShownWithoutHoldingTheWindow)
{
    // Two million ranges, as a highlighter gives for a long file of short tokens.
    std::vector<QTextCharFormat> formats(3);
    formats[0].setForeground(Qt::red);
    formats[1].setForeground(Qt::blue);
    formats[1].setFontItalic(true);
    formats[2].setForeground(Qt::darkGreen);
    for (QTextCharFormat &format : formats)
        format.setBackground(Qt::yellow); // left out: the view's own background stays
    const QString lineText
        = QString(kWordLength, QLatin1Char('w')).append(QLatin1Char(' ')).repeated(kWordsPerLine);
    const int lineLength = int(lineText.size()) + 1;
    QStringList lines;
    QVector<QTextLayout::FormatRange> ranges;
    ranges.reserve(kLines * kWordsPerLine);
    for (int line = 0; line < kLines; ++line) {
        lines << lineText;
        for (QTextLayout::FormatRange range : rangesOfLine(formats, line)) {
            range.start += line * lineLength;
            ranges.append(range);
        }
    }
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setLineWrapMode(QPlainTextEdit::NoWrap);
    view.resize(600, 400);
    view.setPlainText(lines.join(QLatin1Char('\n')));
    view.show();
    QCoreApplication::processEvents();
    const auto expected = [&](int line) {
        QVector<QTextLayout::FormatRange> out = rangesOfLine(formats, line);
        for (QTextLayout::FormatRange &range : out)
            range.format.clearBackground();
        return out;
    };

    MainThreadWatch watch;
    auto *styler = ui::FormatRangeStyler::install(&view, ranges);
    // What is in view is styled at once.
    const QTextBlock first = view.document()->firstBlock();
    EXPECT_EQ(first.layout()->formats(), expected(0));
    EXPECT_TRUE(styler->isStylingPending());
    view.viewport()->repaint();
    // A stretch scrolled to ahead of the idle styling is styled at once.
    view.verticalScrollBar()->setValue(30000);
    EXPECT_EQ(view.document()->findBlockByNumber(30010).layout()->formats(), expected(30010));
    // The rest follows in idle steps, top to bottom.
    const QTextBlock later = view.document()->findBlockByNumber(1000);
    ASSERT_TRUE(waitUntil([&] { return later.layout()->formats() == expected(1000); }, 60000));
    // Copying every range's format up front held the window for seconds; each step takes a few ms.
    EXPECT_LT(watch.longestMs(), MainThreadWatch::allowed(250));
}
