/*
 * Wraps a language model passed in as a function: it builds the prompt, awaits the answer and
 * cleans it into a short title. Without a model, generateTitle throws, and the error reaches
 * whoever awaits the task.
 */
#include "agent/TitleGeneratorService.h"

#include "agent/GeneratorText.h"

namespace corvane {

LanguageModelError LanguageModelError::unavailable()
{
    return LanguageModelError(
        QStringLiteral("The on-device language model is not available on this system."));
}

TitleGeneratorService::TitleGeneratorService(LanguageModel model)
    : m_model(std::move(model))
{
}

bool TitleGeneratorService::isSystemModelAvailable()
{
    return false;
}

QString TitleGeneratorService::prompt(const QString &text)
{
    return QStringLiteral(
               "Generate a brief 2-4 word title that summarizes this message. Return only the title, "
               "nothing else. No quotes, no punctuation at the end.\n\nMessage: ")
        + text;
}

QString TitleGeneratorService::cleanedTitle(const QString &answer)
{
    // Outer whitespace goes first, so that in an answer such as "Fix login" followed by a newline
    // the quotes stand at the ends and can be removed. The cap comes last and counts only what is
    // kept.
    const QString title = generator_text::capped(
        generator_text::trimmedOf(answer.trimmed(), QStringLiteral("\"'")), titleLimit);
    return title.isEmpty() ? QStringLiteral("New Chat") : title;
}

QCoro::Task<QString> TitleGeneratorService::generateTitle(QString text) const
{
    if (!m_model)
        throw LanguageModelError::unavailable();
    const LanguageModel model = m_model; // the service may go away while the model answers
    const QString answer = co_await model(prompt(text));
    co_return cleanedTitle(answer);
}

} // namespace corvane
