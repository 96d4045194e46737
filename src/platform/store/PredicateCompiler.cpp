/*
 * Applies a fetch's predicate and sort order in two ways: as SQL with bound parameters, and
 * directly to records in memory. compileWhere() and evaluatePredicate() walk the same tree, and
 * orderByClause() and recordSortsBefore() follow the same keys, so a change to one of a pair needs
 * its match in the other. Both sides convert constants to the field's stored kind first.
 * Parameters collect in a CompiledWhere in the order of their marks, so limitClause() has to run
 * after compileWhere().
 */
#include "platform/store/PredicateCompiler.h"

#include "platform/store/Connection.h"
#include "platform/store/ValueBinding.h"

#include <QStringList>

#include <stdexcept>

namespace corvane::store {

QVariant storedFieldValue(const Record *r, const FieldDesc &f)
{
    if (f.kind == FieldKind::ToOne) {
        // Key 0 means no target; it becomes an invalid QVariant, the form the tests below treat as
        // absent.
        const qint64 pk = detail::linkedPk(r, f.index);
        return pk ? QVariant::fromValue<qint64>(pk) : QVariant();
    }
    return r->rawValue(f.index);
}

bool evaluatePredicate(const PredicateNode *n, const Record *r)
{
    using Op = PredicateNode::Op;
    if (!n)
        return true;
    // Logical nodes are settled first because they carry no field: their index stays -1 and must
    // not reach the lookup below.
    switch (n->op) {
    case Op::True:
        return true;
    case Op::And:
        return evaluatePredicate(n->a.get(), r) && evaluatePredicate(n->b.get(), r);
    case Op::Or:
        return evaluatePredicate(n->a.get(), r) || evaluatePredicate(n->b.get(), r);
    case Op::Not:
        return !evaluatePredicate(n->a.get(), r);
    default:
        break;
    }
    const FieldDesc &f = r->entityDesc().fields[size_t(n->field)];
    const ValueKind kind = storedKind(f);
    const QVariant v = storedFieldValue(r, f);
    const QVariant c = normalizeValue(kind, n->value);
    switch (n->op) {
    case Op::Eq:
        return equalValues(kind, v, c);
    case Op::Ne:
        return !equalValues(kind, v, c);
    case Op::Lt:
        // An absent operand makes an ordering test false, just as a NULL comparison fails to pass
        // a WHERE clause.
        return v.isValid() && c.isValid() && compareValues(kind, v, c) < 0;
    case Op::Le:
        return v.isValid() && c.isValid() && compareValues(kind, v, c) <= 0;
    case Op::Gt:
        return v.isValid() && c.isValid() && compareValues(kind, v, c) > 0;
    case Op::Ge:
        return v.isValid() && c.isValid() && compareValues(kind, v, c) >= 0;
    case Op::IsNull:
        return !v.isValid();
    case Op::IsNotNull:
        return v.isValid();
    case Op::ContainsText:
        return v.isValid() && v.toString().contains(c.toString(), Qt::CaseInsensitive);
    case Op::In:
        if (!v.isValid())
            return false;
        for (const auto &x : n->values)
            if (equalValues(kind, v, normalizeValue(kind, x)))
                return true;
        return false;
    default:
        return false;
    }
}

void compileWhere(const EntityDesc &e, const PredicateNode *n, CompiledWhere &out)
{
    using Op = PredicateNode::Op;
    // A missing node matches every row, as in evaluatePredicate(). The literal keeps the text
    // valid when this is one side of an AND or OR.
    if (!n || n->op == Op::True) {
        out.sql += QStringLiteral("1");
        return;
    }
    // The parentheses keep the tree's grouping: an Or under an And gives ((x OR y) AND z), where
    // bare text would bind the AND first. The left side is compiled first, so its parameters come
    // first.
    if (n->op == Op::And || n->op == Op::Or) {
        out.sql += QLatin1Char('(');
        compileWhere(e, n->a.get(), out);
        out.sql += n->op == Op::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        compileWhere(e, n->b.get(), out);
        out.sql += QLatin1Char(')');
        return;
    }
    if (n->op == Op::Not) {
        // NOT over a comparison with NULL is NULL in SQL; wrap so that it is false, as in memory.
        // AND and OR need no wrapping: a NULL reads as false in a WHERE clause, and only NOT
        // turns a false into a true. Bare comparisons keep the columns' indexes usable.
        out.sql += QStringLiteral("(NOT coalesce((");
        // For an absent x, NOT (x < 5) goes NULL, then 0, then 1: the row matches, as it does in
        // evaluatePredicate().
        compileWhere(e, n->a.get(), out);
        out.sql += QStringLiteral("), 0))");
        return;
    }
    if (n->field < 0 || size_t(n->field) >= e.fields.size())
        throw std::logic_error("store: predicate on an unknown field");
    const FieldDesc &f = e.fields[size_t(n->field)];
    if (f.kind != FieldKind::Attribute && f.kind != FieldKind::ToOne)
        throw std::logic_error("store: predicates compare attributes and to-one fields only");
    const QString col = quoted(f.column);
    const ValueKind kind = storedKind(f);
    // Call once for each ? written, in the same order; value and kind are appended together so
    // that the two lists stay parallel.
    auto bind = [&](const QVariant &v) {
        out.binds << normalizeValue(kind, v);
        out.kinds.push_back(kind);
    };
    switch (n->op) {
    case Op::Eq:
        out.sql += col + QStringLiteral(" IS ?");
        bind(n->value);
        break;
    case Op::Ne:
        // With a NULL column, <> 5 would give NULL and drop the row, while IS NOT 5 is true and
        // keeps it. Eq uses IS for the same reason: NULL IS NULL is true.
        out.sql += col + QStringLiteral(" IS NOT ?");
        bind(n->value);
        break;
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
        // Indexed by distance from Lt, so the order must match the enum, where these four are
        // adjacent: Gt is 2 past Lt and picks ">".
        static const char *ops[] = { "<", "<=", ">", ">=" };
        const int i = int(n->op) - int(Op::Lt);
        out.sql += col + QLatin1Char(' ') + QLatin1String(ops[i]) + QStringLiteral(" ?");
        bind(n->value);
        break;
    }
    case Op::IsNull:
        out.sql += col + QStringLiteral(" IS NULL");
        break;
    case Op::IsNotNull:
        out.sql += col + QStringLiteral(" IS NOT NULL");
        break;
    case Op::ContainsText:
        // SQLite's LIKE folds ASCII letters only; the connection's own function folds as Qt does.
        out.sql += QLatin1String(kContainsTextFunction) + QLatin1Char('(') + col + QStringLiteral(", ?)");
        bind(n->value);
        break;
    case Op::In: {
        // Nothing is in an empty list, so the test is a constant false, as the loop in
        // evaluatePredicate() also ends.
        if (n->values.isEmpty()) {
            out.sql += QStringLiteral("0");
            break;
        }
        QStringList marks;
        for (const auto &v : n->values) {
            marks << QStringLiteral("?");
            bind(v);
        }
        // Three values give IN (?, ?, ?) with three parameters, each normalized on its own.
        out.sql += col + QStringLiteral(" IN (") + marks.join(", ") + QLatin1Char(')');
        break;
    }
    default:
        out.sql += QStringLiteral("1");
    }
}

QString orderByClause(const EntityDesc &e, const std::vector<std::pair<int, bool>> &sortBy)
{
    QStringList parts;
    for (const auto &[field, ascending] : sortBy) {
        if (field < 0 || size_t(field) >= e.fields.size()
            || (e.fields[size_t(field)].kind != FieldKind::Attribute
                && e.fields[size_t(field)].kind != FieldKind::ToOne))
            throw std::logic_error("store: sort by an attribute or a to-one field");
        parts << quoted(e.fields[size_t(field)].column)
                + (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    // The primary key breaks the remaining ties, so rows with equal keys cannot swap places
    // between two pages of a fetch. With no sort keys it is the whole order.
    parts << QStringLiteral("\"_pk\" ASC");
    return QStringLiteral(" ORDER BY ") + parts.join(", ");
}

bool recordSortsBefore(const Record *a, const Record *b, const std::vector<std::pair<int, bool>> &sortBy)
{
    // The first key that differs decides, and a descending key flips the sign: c = -1 puts a first
    // when ascending, b first when descending.
    for (const auto &[field, ascending] : sortBy) {
        const FieldDesc &f = a->entityDesc().fields[size_t(field)];
        const int c = compareValues(storedKind(f), storedFieldValue(a, f), storedFieldValue(b, f));
        if (c != 0)
            return ascending ? c < 0 : c > 0;
    }
    // Ascending whatever the keys' directions, to agree with orderByClause(). A record never sorts
    // before itself, as a sort comparator requires.
    return a->primaryKey() < b->primaryKey();
}

// ORDER BY with LIMIT and OFFSET: what SQLite is asked when nothing is pending.
QString limitClause(const FetchRequest &request, const QString &order, CompiledWhere &where)
{
    QString tail = order;
    // SQLite takes OFFSET only after a LIMIT, and a negative LIMIT means no bound: no limit with
    // offset 20 binds -1 and 20. A negative requested limit is raised to 0, so it yields no rows
    // instead of all of them.
    if (request.limit || request.offset > 0) {
        tail += QStringLiteral(" LIMIT ? OFFSET ?");
        where.binds << QVariant::fromValue<qint64>(request.limit ? qMax(0, *request.limit) : -1)
                    << QVariant::fromValue<qint64>(qMax(0, request.offset));
        where.kinds.push_back(ValueKind::Integer);
        where.kinds.push_back(ValueKind::Integer);
    }
    return tail;
}

} // namespace corvane::store
