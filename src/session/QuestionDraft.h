#pragma once

#include <QSet>
#include <QString>

namespace corvane {

// What the user has put into the card of the pending question and not yet sent: the free answer with
// its caret and selection, and the options chosen. It lives as long as the question, whichever card
// (the chat's panel, the floating prompt) shows it and however often that card is made anew.
struct QuestionDraft {
    QString customText;
    QSet<int> selectedIndices;
    int cursorPosition = 0;
    int selectionStart = -1;
    int selectionLength = 0;

    bool isEmpty() const { return customText.isEmpty() && selectedIndices.isEmpty(); }
    bool operator==(const QuestionDraft &) const = default;
};

} // namespace corvane
