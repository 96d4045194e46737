#include "agent/SimpleTitleGenerator.h"

#include "platform/Text.h"
#include "agent/GeneratorText.h"

#include <QStringList>

namespace corvane {

namespace {

// Words are separated by spaces and tabs only; a line feed alone does not end a word.
QStringList words(const QString &text)
{
    QStringList result;
    QString current;
    for (const QChar c : text) {
        if (c.isSpace() && !isLineBreak(c)) {
            if (!current.isEmpty())
                result << std::exchange(current, QString());
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        result << current;
    return result;
}
} // namespace

QString SimpleTitleGenerator::fallbackTitle(const QString &text)
{
    const QStringList all = words(text.trimmed());
    const bool shortened = all.size() >= 5;
    QString title = (shortened ? all.mid(0, 4) : QStringList(all)).join(QLatin1Char(' '));
    if (shortened)
        title += QStringLiteral("...");
    title = generator_text::capped(title, titleLimit);
    return title.isEmpty() ? QStringLiteral("New Chat") : title;
}

} // namespace corvane
