#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// Text helpers shared by the commit, pull-request and chat title generators. Lengths and cuts
// count user-perceived characters (grapheme clusters), so an emoji or an accented letter made of
// several code points is never split.
namespace generator_text {

int characterCount(const QString &text);
// The prefix of at most `count` characters.
QString firstCharacters(const QString &text, int count);
// Removes every character of `characters` from both ends.
QString trimmedOf(const QString &text, const QString &characters);
// Removes spaces and tabs only from both ends (line ends stay).
QString trimmedOfSpaces(const QString &text);
// A text longer than `limit` characters becomes its first `limit - 3` characters and "...".
QString capped(const QString &text, int limit);

} // namespace generator_text

// A failure of a text generator itself (not of git or of the agent tool), with a domain, a code
// callers may branch on and the text the user sees.
class GeneratorError : public std::runtime_error
{
public:
    GeneratorError(QString domain, int code, QString description)
        : std::runtime_error(description.toStdString())
        , m_domain(std::move(domain))
        , m_code(code)
        , m_description(std::move(description))
    {
    }

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &errorDescription() const { return m_description; }

private:
    QString m_domain;
    int m_code;
    QString m_description;
};

} // namespace corvane
