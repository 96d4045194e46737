#pragma once

#include <QString>

namespace corvane {

// A chat title from the first words of a message, without any model; never fails.
class SimpleTitleGenerator
{
public:
    static constexpr int titleLimit = 50;

    static QString fallbackTitle(const QString &text);
};

} // namespace corvane
