#pragma once

#include "platform/store/Value.h"

#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace corvane::store {

class Record;

// One node of a predicate's expression tree. Values are constants in stored form; SQL is built
// from field names only and binds every value.
struct PredicateNode {
    enum class Op { True, Eq, Ne, Lt, Le, Gt, Ge, IsNull, IsNotNull, In, And, Or, Not, ContainsText };
    Op op = Op::True;
    int field = -1;
    QVariant value;
    QVariantList values; // In
    std::shared_ptr<const PredicateNode> a, b;
};
using PredicateNodePtr = std::shared_ptr<const PredicateNode>;

// A condition on records of type R. Default: every record.
//   ==  and != compare absent values too: (x != v) keeps records where x is absent (SQL IS NOT);
//   <, <=, >, >= never match an absent value; text compares by binary (UTF-8) order.
template<class R> class Predicate
{
public:
    Predicate() = default;
    explicit Predicate(PredicateNodePtr node)
        : m_node(std::move(node))
    {
    }
    const PredicateNodePtr &node() const { return m_node; }
    bool isTrue() const { return !m_node || m_node->op == PredicateNode::Op::True; }

    friend Predicate operator&&(const Predicate &a, const Predicate &b)
    {
        return combine(PredicateNode::Op::And, a, b);
    }
    friend Predicate operator||(const Predicate &a, const Predicate &b)
    {
        return combine(PredicateNode::Op::Or, a, b);
    }
    friend Predicate operator!(const Predicate &a)
    {
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::Not;
        n->a = a.m_node ? a.m_node : trueNode();
        return Predicate(n);
    }

private:
    static PredicateNodePtr trueNode() { return std::make_shared<PredicateNode>(); }
    static Predicate combine(PredicateNode::Op op, const Predicate &a, const Predicate &b)
    {
        auto n = std::make_shared<PredicateNode>();
        n->op = op;
        n->a = a.m_node ? a.m_node : trueNode();
        n->b = b.m_node ? b.m_node : trueNode();
        return Predicate(n);
    }
    PredicateNodePtr m_node;
};

// A sort key: field index and direction. Absent values sort first ascending, last descending.
template<class R> struct SortDescriptor {
    int field = -1;
    bool ascending = true;
};

// What to fetch: predicate, sort keys (ties keep insertion order), offset and limit.
//   FetchDescriptor<Chat>(Chat::Keys::statusRaw == "archived", {Chat::Keys::createdAt.descending()}, 50)
template<class R> struct FetchDescriptor {
    FetchDescriptor() = default;
    FetchDescriptor(Predicate<R> predicate, std::vector<SortDescriptor<R>> sortBy = {},
                    std::optional<int> limit = std::nullopt, int offset = 0)
        : predicate(std::move(predicate))
        , sortBy(std::move(sortBy))
        , limit(limit)
        , offset(offset)
    {
    }
    Predicate<R> predicate;
    std::vector<SortDescriptor<R>> sortBy;
    std::optional<int> limit;
    int offset = 0;
};

namespace detail {
inline PredicateNodePtr compareNode(PredicateNode::Op op, int field, QVariant value)
{
    auto n = std::make_shared<PredicateNode>();
    n->op = op;
    n->field = field;
    n->value = std::move(value);
    return n;
}
} // namespace detail

// Any field of R, for observation.
template<class R> struct RelationKey {
    int index;
};

// An attribute of R whose value type is T (std::optional<U> for optional attributes).
template<class R, class T> struct Key {
    using Traits = ValueTraits<T>;
    using Base = typename Traits::Base;
    int index;

    SortDescriptor<R> ascending() const { return { index, true }; }
    SortDescriptor<R> descending() const { return { index, false }; }
    Predicate<R> isNull() const { return make(PredicateNode::Op::IsNull, {}); }
    Predicate<R> isNotNull() const { return make(PredicateNode::Op::IsNotNull, {}); }
    Predicate<R> in(const QList<Base> &values) const
    {
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::In;
        n->field = index;
        for (const auto &v : values)
            n->values.push_back(ValueTraits<Base>::toVariant(v));
        return Predicate<R>(n);
    }

    // The text holds `needle`, whatever the case of either (Unicode case folding, as
    // QString::contains with Qt::CaseInsensitive); an empty needle matches every text.
    Predicate<R> containsText(const QString &needle) const requires std::is_same_v<Base, QString>
    {
        return make(PredicateNode::Op::ContainsText, needle);
    }

    friend Predicate<R> operator==(const Key &k, const Base &v) { return k.cmp(PredicateNode::Op::Eq, v); }
    friend Predicate<R> operator!=(const Key &k, const Base &v) { return k.cmp(PredicateNode::Op::Ne, v); }
    friend Predicate<R> operator<(const Key &k, const Base &v) { return k.cmp(PredicateNode::Op::Lt, v); }
    friend Predicate<R> operator<=(const Key &k, const Base &v) { return k.cmp(PredicateNode::Op::Le, v); }
    friend Predicate<R> operator>(const Key &k, const Base &v) { return k.cmp(PredicateNode::Op::Gt, v); }
    friend Predicate<R> operator>=(const Key &k, const Base &v) { return k.cmp(PredicateNode::Op::Ge, v); }
    // key == std::nullopt / key != std::nullopt
    friend Predicate<R> operator==(const Key &k, std::nullopt_t) { return k.isNull(); }
    friend Predicate<R> operator!=(const Key &k, std::nullopt_t) { return k.isNotNull(); }

private:
    Predicate<R> cmp(PredicateNode::Op op, const Base &v) const
    {
        return make(op, ValueTraits<Base>::toVariant(v));
    }
    Predicate<R> make(PredicateNode::Op op, QVariant v) const
    {
        return Predicate<R>(detail::compareNode(op, index, std::move(v)));
    }
};

// A to-one relationship of R to Target: compare with a record (same row) or null.
template<class R, class Target> struct ToOneKey {
    int index;

    Predicate<R> isNull() const
    {
        return Predicate<R>(detail::compareNode(PredicateNode::Op::IsNull, index, {}));
    }
    Predicate<R> isNotNull() const
    {
        return Predicate<R>(detail::compareNode(PredicateNode::Op::IsNotNull, index, {}));
    }
    template<class T> friend Predicate<R> operator==(const ToOneKey &k, const std::shared_ptr<T> &target)
    {
        if (!target)
            return k.isNull();
        return Predicate<R>(detail::compareNode(PredicateNode::Op::Eq, k.index, recordPk(*target)));
    }
    template<class T> friend Predicate<R> operator!=(const ToOneKey &k, const std::shared_ptr<T> &target)
    {
        if (!target)
            return k.isNotNull();
        return Predicate<R>(detail::compareNode(PredicateNode::Op::Ne, k.index, recordPk(*target)));
    }
    friend Predicate<R> operator==(const ToOneKey &k, std::nullptr_t) { return k.isNull(); }
    friend Predicate<R> operator!=(const ToOneKey &k, std::nullptr_t) { return k.isNotNull(); }

private:
    // A record not yet inserted has no key and matches nothing stored.
    static QVariant recordPk(const Record &r);
};

// Field index of any key, for observe().
struct FieldId {
    int index;
    constexpr FieldId(int i)
        : index(i)
    {
    }
    template<class K>
    requires requires(const K &k) { k.index; }
    constexpr FieldId(const K &k)
        : index(k.index)
    {
    }
};

namespace detail {
QVariant recordKeyValue(const Record &r);
}

template<class R, class Target> QVariant ToOneKey<R, Target>::recordPk(const Record &r)
{
    return detail::recordKeyValue(r);
}

} // namespace corvane::store
