#pragma once

// Internal to platform/store: a fetch's predicate and order as SQL, and the same applied to a
// record in memory (for unsaved changes and live queries).

#include "platform/store/ModelContext.h"

#include <QVariantList>

#include <vector>

namespace corvane::store {

// The stored form of a field: a to-one holds its target's primary key.
inline ValueKind storedKind(const FieldDesc &f)
{
    return f.kind == FieldKind::ToOne ? ValueKind::Integer : f.valueKind;
}
QVariant storedFieldValue(const Record *r, const FieldDesc &f);

// A WHERE clause with its parameters, in order.
struct CompiledWhere {
    QString sql;
    QVariantList binds;
    std::vector<ValueKind> kinds;
};

// Throws std::logic_error for a predicate on a field that has no column.
void compileWhere(const EntityDesc &e, const PredicateNode *n, CompiledWhere &out);
// " ORDER BY ..." ending with the primary key, so that the order is total.
QString orderByClause(const EntityDesc &e, const std::vector<std::pair<int, bool>> &sortBy);
// `order` with the request's LIMIT and OFFSET, whose parameters go to `where`.
QString limitClause(const FetchRequest &request, const QString &order, CompiledWhere &where);

bool evaluatePredicate(const PredicateNode *n, const Record *r);
bool recordSortsBefore(const Record *a, const Record *b, const std::vector<std::pair<int, bool>> &sortBy);

} // namespace corvane::store
