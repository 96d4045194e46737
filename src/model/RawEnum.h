#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace corvane {

// Enumerations kept by raw text. Each enumeration specialises EnumTexts with its raw texts in
// declaration order (case i has the underlying value i). Matching is exact: whole text,
// case-sensitive, no trimming.
template<typename E> struct EnumTexts;

template<typename E> constexpr std::size_t enumCaseCount()
{
    return EnumTexts<E>::raw.size();
}

template<typename E> QString rawValue(E value)
{
    // Made once; every record then shares the text instead of allocating its own.
    static const auto texts = [] {
        std::array<QString, EnumTexts<E>::raw.size()> t;
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = QString::fromLatin1(EnumTexts<E>::raw[i]);
        return t;
    }();
    const auto index = static_cast<std::size_t>(value);
    return index < texts.size() ? texts[index] : QString();
}

template<typename E> std::optional<E> enumFromRaw(const QString &raw)
{
    const auto &texts = EnumTexts<E>::raw;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (raw == QLatin1String(texts[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Derived property of a `...Raw` field: absent or unrecognised text reads as the fallback.
template<typename E> E enumFromRaw(const std::optional<QString> &raw, E fallback)
{
    if (!raw)
        return fallback;
    return enumFromRaw<E>(*raw).value_or(fallback);
}

template<typename E> constexpr auto allCases()
{
    std::array<E, EnumTexts<E>::raw.size()> cases {};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

} // namespace corvane
