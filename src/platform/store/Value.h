#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <optional>
#include <type_traits>

namespace corvane::store {

// A text → text dictionary attribute.
using StringMap = QMap<QString, QString>;

// The value types a stored attribute can have. Each maps to one SQLite column.
enum class ValueKind {
    Text, // QString      TEXT
    Integer, // qint64       INTEGER
    Double, // double       REAL
    Bool, // bool         INTEGER 0/1
    Date, // QDateTime    INTEGER, milliseconds since the epoch (UTC)
    Uuid, // QUuid        BLOB, 16 bytes
    Url, // QUrl         TEXT
    Bytes, // QByteArray   BLOB
    StringList, // QStringList  TEXT, compact JSON array
    Map, // StringMap    TEXT, compact JSON object
};

// Compile-time description of an attribute type. A record's backing data keeps every attribute as a
// QVariant of the base type; an invalid QVariant is the absent value of an optional attribute.
template<class T> struct ValueTraits;

#define CORVANE_STORE_VALUE(Type, Kind)                                                                      \
    template<> struct ValueTraits<Type> {                                                                    \
        using Base = Type;                                                                                   \
        static constexpr ValueKind kind = ValueKind::Kind;                                                   \
        static constexpr bool optional = false;                                                              \
        static QVariant toVariant(const Type &v) { return QVariant::fromValue(v); }                          \
        static Type fromVariant(const QVariant &v) { return v.isValid() ? v.value<Type>() : Type {}; }       \
    };

CORVANE_STORE_VALUE(QString, Text)
CORVANE_STORE_VALUE(qint64, Integer)
CORVANE_STORE_VALUE(double, Double)
CORVANE_STORE_VALUE(bool, Bool)
CORVANE_STORE_VALUE(QDateTime, Date)
CORVANE_STORE_VALUE(QUuid, Uuid)
CORVANE_STORE_VALUE(QUrl, Url)
CORVANE_STORE_VALUE(QByteArray, Bytes)
CORVANE_STORE_VALUE(QStringList, StringList)
CORVANE_STORE_VALUE(StringMap, Map)
#undef CORVANE_STORE_VALUE

template<class T> struct ValueTraits<std::optional<T>> {
    using Base = T;
    static constexpr ValueKind kind = ValueTraits<T>::kind;
    static constexpr bool optional = true;
    static QVariant toVariant(const std::optional<T> &v)
    {
        return v ? ValueTraits<T>::toVariant(*v) : QVariant();
    }
    static std::optional<T> fromVariant(const QVariant &v)
    {
        if (!v.isValid())
            return std::nullopt;
        return ValueTraits<T>::fromVariant(v);
    }
};

// Compares two values of one kind the way the store's SQL does (binary text order, absent first).
// Returns <0, 0, >0.
int compareValues(ValueKind kind, const QVariant &a, const QVariant &b);

// Whether two values of one kind are equal (absent equals only absent).
bool equalValues(ValueKind kind, const QVariant &a, const QVariant &b);

// Brings a constant given by a caller into the stored form of `kind` (e.g. a QString into a QUrl).
QVariant normalizeValue(ValueKind kind, const QVariant &v);

} // namespace corvane::store
