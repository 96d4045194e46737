/*
 * Reads questions for the user out of a tool's JSON input. parseQuestions takes the list and hands
 * its objects to fromDictionary, which reads the text, header and options. A list with a wrong
 * element type is rejected whole, while an object that only lacks its required text is dropped
 * alone.
 */
#include "model/ClaudeQuestion.h"

#include <QJsonArray>

namespace corvane {

namespace {

// The objects of a list value, or no value when it is not a list made only of objects.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        // One stray element voids the list: two objects and a number give no value, not two
        // objects.
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

std::optional<QString> optionalText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An empty string still counts as text; null, a number or a missing key does not.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

QList<ClaudeQuestion> ClaudeQuestion::parseQuestions(const QJsonObject &input)
{
    QList<ClaudeQuestion> questions;
    const auto objects = objectList(input.value(QLatin1String("questions")));
    if (!objects)
        return questions;
    for (const QJsonObject &object : *objects) {
        if (auto question = fromDictionary(object))
            questions.append(std::move(*question));
    }
    return questions;
}

std::optional<ClaudeQuestion> ClaudeQuestion::fromDictionary(const QJsonObject &dictionary)
{
    const auto text = optionalText(dictionary, "question");
    if (!text)
        return std::nullopt;
    ClaudeQuestion question;
    question.question = *text;
    question.header = optionalText(dictionary, "header");
    const QJsonValue multi = dictionary.value(QLatin1String("multiSelect"));
    // Only a JSON true turns this on; the text "true" or the number 1 leaves it off.
    question.multiSelect = multi.isBool() && multi.toBool();
    // Missing or malformed options leave the question in place with an empty list.
    if (const auto options = objectList(dictionary.value(QLatin1String("options")))) {
        for (const QJsonObject &option : *options) {
            const auto label = optionalText(option, "label");
            if (!label)
                continue;
            question.options.append(Option { *label, optionalText(option, "description") });
        }
    }
    return question;
}

} // namespace corvane
