/*
 * Converts loosely typed QVariants to the type their ValueKind calls for, and orders or tests two
 * of them under that kind. An invalid QVariant stands for no value throughout: conversion leaves
 * it as it is, and it sorts before every valid one. Comparison and equality call each other for
 * some kinds, so their switches must be changed together.
 */
#include "platform/store/Value.h"

namespace corvane::store {

namespace {

// Code-point order, which is the byte order of UTF-8 that SQLite's binary collation uses.
int compareText(const QString &a, const QString &b)
{
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // Plain code-unit order fails only when one side is a surrogate: U+1F600 starts with D83D,
        // below FF01, yet its UTF-8 form sorts after that of U+FF01.
        const bool xs = QChar::isSurrogate(x);
        const bool ys = QChar::isSurrogate(y);
        if (xs != ys)
            return xs ? 1 : -1; // a surrogate pair encodes a code point above every BMP one
        return x < y ? -1 : 1;
    }
    // With a common prefix the shorter text comes first, so "ab" precedes "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template<class T> int three(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

QVariant normalizeValue(ValueKind kind, const QVariant &v)
{
    // Without this, a missing integer would turn into 0 and a missing text into an empty one.
    if (!v.isValid())
        return v;
    switch (kind) {
    case ValueKind::Text:
        return v.toString();
    case ValueKind::Integer:
        return QVariant::fromValue<qint64>(v.toLongLong());
    case ValueKind::Double:
        return v.toDouble();
    case ValueKind::Bool:
        return v.toBool();
    case ValueKind::Date:
        return v.toDateTime();
    case ValueKind::Uuid:
        return QVariant::fromValue(v.value<QUuid>());
    case ValueKind::Url:
        return QVariant::fromValue(v.toUrl());
    case ValueKind::Bytes:
        return v.toByteArray();
    case ValueKind::StringList:
        return v.toStringList();
    case ValueKind::Map:
        return QVariant::fromValue(v.value<StringMap>());
    }
    return v;
}

int compareValues(ValueKind kind, const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() ? 1 : (b.isValid() ? -1 : 0);
    switch (kind) {
    case ValueKind::Text:
        return compareText(a.toString(), b.toString());
    case ValueKind::Integer:
        return three(a.toLongLong(), b.toLongLong());
    case ValueKind::Double:
        return three(a.toDouble(), b.toDouble());
    case ValueKind::Bool:
        return three(int(a.toBool()), int(b.toBool()));
    case ValueKind::Date:
        // Compares instants, so the same moment given in two time zones is equal.
        return three(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    case ValueKind::Uuid:
        // The 16 bytes in big-endian order, compared from the first.
        return three(a.value<QUuid>().toRfc4122(), b.value<QUuid>().toRfc4122());
    case ValueKind::Url:
        return compareText(a.toUrl().toString(QUrl::FullyEncoded), b.toUrl().toString(QUrl::FullyEncoded));
    case ValueKind::Bytes:
        return three(a.toByteArray(), b.toByteArray());
    case ValueKind::StringList:
    case ValueKind::Map:
        // Compared by their stored JSON text elsewhere; equality is what matters here.
        return equalValues(kind, a, b) ? 0 : three(a.toString(), b.toString());
    }
    return 0;
}

// StringList and Map need their own cases here: compareValues asks this function about them, so
// letting them reach the default would recurse without end.
bool equalValues(ValueKind kind, const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    switch (kind) {
    case ValueKind::Text:
        // Equal text is equal code units; QString compares them in bulk.
        return a.toString() == b.toString();
    case ValueKind::StringList:
        return a.toStringList() == b.toStringList();
    case ValueKind::Map:
        return a.value<StringMap>() == b.value<StringMap>();
    case ValueKind::Date:
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch();
    default:
        return compareValues(kind, a, b) == 0;
    }
}

} // namespace corvane::store
