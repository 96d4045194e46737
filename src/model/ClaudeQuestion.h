#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// A question the agent puts to the user through its "AskUserQuestion" tool.
struct ClaudeQuestion {
    struct Option {
        QString label;
        std::optional<QString> description;
    };

    QString question;
    std::optional<QString> header;
    QList<Option> options;
    bool multiSelect = false;

    // The questions of a tool input; empty unless "questions" is a list made only of objects.
    // Objects that are not questions are skipped.
    static QList<ClaudeQuestion> parseQuestions(const QJsonObject &input);

    // One question object; no value without a text "question".
    static std::optional<ClaudeQuestion> fromDictionary(const QJsonObject &dictionary);
};

} // namespace corvane
