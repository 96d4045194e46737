#pragma once

#include "ui/transcript/AssistantMessageBlockView.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <algorithm>

// For tests that link the transcript library: long assistant replies of the shapes a transcript
// opens without laying all of them out.
namespace corvane::test {

// `length` characters of words, from the `seed`th word of the list on.
inline QString replyProse(int length, int seed)
{
    static const QStringList words { "the", "reply", "goes", "on", "through", "a", "long", "paragraph,",
                                     "with", "words", "of", "every", "length", "and", "no", "end." };
    QString text;
    text.reserve(length + 16);
    for (int i = seed; text.size() < length; ++i)
        text += words.at(i % words.size()) + QLatin1Char(' ');
    text.truncate(length);
    return text;
}

// A line break every ~200 characters, a blank line every ~1,000, until `length` is reached.
inline QString replyParagraphs(int length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += replyProse(199, i) + (i % 5 == 4 ? QStringLiteral("\n\n") : QStringLiteral("\n"));
    return text;
}

// `steps` headed steps, each with a list, a numbered item and a paragraph.
inline QString replySmallBlocks(int steps)
{
    QString text;
    for (int i = 0; i < steps; ++i)
        text += QStringLiteral("## Step %1\n\n- %2\n- %3\n1. %4\n\n%5\n\n")
                    .arg(i)
                    .arg(replyProse(40, i), replyProse(30, i + 1), replyProse(50, i + 2),
                         replyProse(90, i + 3));
    return text;
}

// A C++ code block of 200,000 characters between two sentences.
inline QString replyCodeBlock()
{
    QString text = QStringLiteral("Here it is:\n\n```cpp\n");
    for (int i = 0; text.size() < 200'000; ++i)
        text += QStringLiteral("    int value%1 = compute(%1, \"%2\");\n").arg(i).arg(replyProse(20, i));
    return text + QStringLiteral("```\n\nThat is all.");
}

// A table of 2,000 rows between two sentences.
inline QString replyTable()
{
    QString text = QStringLiteral("The rows:\n\n| # | Name | Note |\n|---:|---|---|\n");
    for (int i = 0; i < 2'000; ++i)
        text += QStringLiteral("| %1 | name %1 | %2 |\n").arg(i).arg(replyProse(20 + i % 60, i));
    return text + QStringLiteral("\nThe end.");
}

// Whether the text blocks of the reply's row that show on screen are laid out, none with a piece
// of an estimated height among the lines it draws; false while none shows.
inline bool shownTextIsLaidOut(const transcript::AssistantMessageRowView *row)
{
    if (!row || !row->isVisible())
        return false;
    int shown = 0;
    for (const auto *text : row->blockView()->findChildren<transcript::TextBlockWidget *>()) {
        if (!text->isVisible() || text->visibleRegion().isEmpty() || text->plainText().isEmpty())
            continue;
        ++shown;
        if (text->laidOutPieceCount() == 0)
            return false;
    }
    return shown > 0;
}

// The texts a reply's row shows on screen, top to bottom, without line breaks.
inline QString shownText(const transcript::AssistantMessageRowView *row)
{
    QList<transcript::TextBlockWidget *> texts;
    for (transcript::TextBlockWidget *text : row->blockView()->findChildren<transcript::TextBlockWidget *>())
        if (text->isVisible() && !text->visibleRegion().isEmpty())
            texts.append(text);
    std::sort(texts.begin(), texts.end(), [](transcript::TextBlockWidget *a, transcript::TextBlockWidget *b) {
        return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
    });
    QString shown;
    for (const transcript::TextBlockWidget *text : texts)
        shown += text->plainText();
    return shown.remove(QLatin1Char('\n'));
}

} // namespace corvane::test
