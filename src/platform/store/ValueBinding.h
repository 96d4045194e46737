#pragma once

// Internal to platform/store: stored values in and out of SQLite statements.

#include "platform/store/Value.h"

#include <sqlite3.h>

#include <string>

namespace corvane::store {

// `scratch`, when given, holds the bytes until the statement next runs (one per parameter), which
// spares SQLite a copy.
void bindValue(sqlite3_stmt *stmt, int index, ValueKind kind, const QVariant &value,
               std::string *scratch = nullptr);
QVariant readValue(sqlite3_stmt *stmt, int column, ValueKind kind);
// The same from a column's value (sqlite3_column_value), into `out`: one look-up of the column
// instead of one per accessor. Absent values read as an invalid QVariant.
void readStoredValue(sqlite3_value *value, ValueKind kind, QVariant &out);
QString quoted(const QString &identifier);
// UTF-8 bytes of text values bound so far.
qint64 textBytesBound();

} // namespace corvane::store
