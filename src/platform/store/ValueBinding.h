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
QString quoted(const QString &identifier);

} // namespace corvane::store
