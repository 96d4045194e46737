#pragma once

#include "platform/store/Schema.h"
#include "platform/store/Value.h"

#include <QHash>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace corvane::store {

class ModelContext;
class ContextImpl;

template<class T> using Ref = std::shared_ptr<T>;

// Make a record: store::make<Chat>(args...). Records always live in a shared pointer.
template<class T, class... A> Ref<T> make(A &&...args)
{
    return std::make_shared<T>(std::forward<A>(args)...);
}

template<class T, class U> Ref<T> cast(const Ref<U> &r)
{
    return std::static_pointer_cast<T>(r);
}

struct FromStoreTag {
};

// A record's persistent identity: its type's position in the schema and its primary key.
struct RecordKey {
    int entity = -1;
    qint64 pk = 0;
    bool isValid() const { return pk != 0; }
    friend bool operator==(const RecordKey &a, const RecordKey &b)
    {
        return a.entity == b.entity && a.pk == b.pk;
    }
    friend bool operator!=(const RecordKey &a, const RecordKey &b) { return !(a == b); }
};

struct RecordKeyHash {
    size_t operator()(const RecordKey &k) const noexcept
    {
        return std::hash<qint64>()(k.pk) ^ (size_t(k.entity) * 0x9E3779B97F4A7C15ull);
    }
};

enum class ChangePhase { WillChange, DidChange };

// A write to a stored record whose context is gone changes memory only and is never saved: a
// programming error. It stops a debug build (`fail`) and is logged in a release build (`log`).
enum class DetachedWritePolicy { fail, log };
DetachedWritePolicy detachedWritePolicy();
// Tests choose the policy to check both forms in one build.
void setDetachedWritePolicy(DetachedWritePolicy policy);

namespace detail {
struct RecordExtra;
quint64 nextValueGeneration();
template<int N> struct ValueSlots;
qint64 linkedPk(const Record *record, int field);
void notify(Record *record, int field, ChangePhase phase);
bool listLoaded(const Record *record, int field);
bool isFresh(const Record *record);
RecordExtra &extraOf(const Record *record);
// Set while a tracker is active on this thread (see Observation.h).
void noteAccess(const Record *record, int field);
extern thread_local bool g_tracking;
inline void access(const Record *record, int field)
{
    if (g_tracking)
        noteAccess(record, field);
}
} // namespace detail

// Base of every stored record type. Declare a type with CORVANE_RECORD (below); the generated
// accessors read and write the backing values, keep inverse relationships in step and notify
// observers. A record belongs to at most one context and is used only on that context's thread.
class Record : public std::enable_shared_from_this<Record>
{
public:
    virtual ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    const EntityDesc &entityDesc() const { return *m_entity; }
    // Primary key in the store; 0 until the record is inserted into a context.
    qint64 primaryKey() const { return m_pk; }
    RecordKey key() const { return { m_entity->entityIndex, m_pk }; }
    ModelContext *context() const;
    bool isDeleted() const { return m_deleted; }
    // Whether this record has changes its context has not saved yet.
    bool hasChanges() const;

    // Equality by persistent identity: the same stored row, in any context. A record not yet
    // inserted equals only itself.
    friend bool operator==(const Record &a, const Record &b)
    {
        if (&a == &b)
            return true;
        return a.m_pk != 0 && a.m_entity == b.m_entity && a.m_pk == b.m_pk;
    }
    friend bool operator!=(const Record &a, const Record &b) { return !(a == b); }

    // Untyped access by field index, for generic code and tests.
    QVariant rawValue(int field) const;

    // Unique to this record's values since their last write other than appendText: while it
    // stays, a text read earlier is still the start of that field's text, so a reader of a
    // growing text takes only what was added, without holding or comparing the old one.
    quint64 valueGeneration() const { return m_valueGeneration; }

    // True while the write of `field` being announced keeps its text where it is held (an
    // append, a compaction): the text read before it is still its start. A reader sharing that
    // text lets go of it on WillChange and reads it again on DidChange, so the write does not
    // copy it.
    bool writesTextInPlace(int field) const;
    // Characters appendText copied because a reader still shared the text; for tests.
    static qint64 charactersCopiedByAppends();

protected:
    explicit Record(const EntityDesc &entity); // fresh record: declared initial values
    Record(const EntityDesc &entity, FromStoreTag); // values come from the store

    template<class T> T value(int field) const
    {
        detail::access(this, field);
        return ValueTraits<T>::fromVariant(m_values[size_t(field)]);
    }
    template<class T> void setValue(int field, const T &v)
    {
        setVariant(field, ValueTraits<T>::toVariant(v));
    }
    void setVariant(int field, const QVariant &v);
    // Extends a text attribute where it is held: a long text growing in small pieces is not
    // copied for each piece (unless a reader still shares it). Saved and announced like a write.
    void appendText(int field, const QString &text);
    // Gives a text attribute's unused room back (appends grow it ahead of need). Not a change:
    // nothing is saved and the text reads the same, but it is announced as an in-place write.
    void compactText(int field);

    Ref<Record> toOne(int field) const;
    void setToOne(int field, const Ref<Record> &target);

public:
    // Relationship collections (used through ToMany<T>).
    const std::vector<Ref<Record>> &manyRecords(int field) const; // loads on first use
    void appendMany(int field, const Ref<Record> &child);
    void removeMany(int field, const Ref<Record> &child);
    void assignMany(int field, const std::vector<Ref<Record>> &children);

private:
    friend class ContextImpl;
    friend class ModelContext;
    friend struct detail::RecordExtra;
    friend qint64 detail::linkedPk(const Record *, int);
    friend void detail::notify(Record *, int, ChangePhase);
    friend bool detail::listLoaded(const Record *, int);
    friend bool detail::isFresh(const Record *);
    friend detail::RecordExtra &detail::extraOf(const Record *);
    template<int N> friend struct detail::ValueSlots;

    detail::RecordExtra &extra() const;
    // Reports a write to `field` of a stored record that lost its context.
    void checkWritable(int field) const;

    // Takes the type's value slots (detail::ValueSlots), before the type's constructor body runs.
    void adoptValues(QVariant *values);

    const EntityDesc *m_entity;
    // One per field, held in the record itself: attributes; to-one fields hold the target's key
    // (qint64) or nothing.
    QVariant *m_values = nullptr;
    qint64 m_pk = 0;
    quint64 m_valueGeneration = 0;
    ContextImpl *m_context = nullptr;
    bool m_deleted = false;
    bool m_new = false; // inserted but not saved yet
    bool m_fromStore = false; // made for a stored row: its values come from the row
    mutable std::unique_ptr<detail::RecordExtra> m_extra; // links, loaded collections, observers, changes
};

namespace detail {
// A record type's values, a member of the type (CORVANE_RECORD declares it first): loading a row
// makes one allocation for the record, not a second for its values.
template<int N> struct ValueSlots {
    explicit ValueSlots(Record *owner) { owner->adoptValues(values); }
    ValueSlots(const ValueSlots &) = delete;
    ValueSlots &operator=(const ValueSlots &) = delete;
    QVariant values[N];
};
} // namespace detail

// A to-many or many-to-many relationship of one record, as a lightweight view.
template<class T> class ToMany
{
public:
    ToMany(Record *owner, int field)
        : m_owner(owner)
        , m_field(field)
    {
    }

    class iterator
    {
    public:
        using base = std::vector<Ref<Record>>::const_iterator;
        using iterator_category = std::forward_iterator_tag;
        using value_type = Ref<T>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Ref<T>;
        explicit iterator(base it)
            : m_it(it)
        {
        }
        Ref<T> operator*() const { return std::static_pointer_cast<T>(*m_it); }
        iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        iterator operator++(int)
        {
            auto c = *this;
            ++m_it;
            return c;
        }
        bool operator==(const iterator &o) const { return m_it == o.m_it; }
        bool operator!=(const iterator &o) const { return m_it != o.m_it; }

    private:
        base m_it;
    };

    iterator begin() const { return iterator(list().begin()); }
    iterator end() const { return iterator(list().end()); }
    int size() const { return int(list().size()); }
    bool isEmpty() const { return list().empty(); }
    Ref<T> at(int i) const { return std::static_pointer_cast<T>(list().at(size_t(i))); }
    bool contains(const Ref<T> &r) const
    {
        for (const auto &x : list())
            if (x == r)
                return true;
        return false;
    }
    std::vector<Ref<T>> toVector() const
    {
        std::vector<Ref<T>> out;
        out.reserve(list().size());
        for (const auto &x : list())
            out.push_back(std::static_pointer_cast<T>(x));
        return out;
    }

    // Links `r` to the owner (taking it from its previous holder for a to-many).
    void append(const Ref<T> &r) const { m_owner->appendMany(m_field, r); }
    // Unlinks `r`; it is not deleted.
    void remove(const Ref<T> &r) const { m_owner->removeMany(m_field, r); }
    // Replaces the whole collection; records left out are unlinked, not deleted.
    void assign(const std::vector<Ref<T>> &records) const
    {
        m_owner->assignMany(m_field, std::vector<Ref<Record>>(records.begin(), records.end()));
    }

private:
    const std::vector<Ref<Record>> &list() const { return m_owner->manyRecords(m_field); }
    Record *m_owner;
    int m_field;
};

namespace detail {
// A record type is looked up by `id` unless it declares `static constexpr bool kIndexesId = false`.
template<class T, class = void> struct IndexesId : std::true_type {
};
template<class T> struct IndexesId<T, std::void_t<decltype(T::kIndexesId)>> : std::bool_constant<T::kIndexesId> {
};
FieldDesc attributeField(const char *name, ValueKind kind, bool optional, QVariant (*initial)());
FieldDesc toOneField(const char *name, const char *target);
FieldDesc toManyField(const char *name, const char *target, const char *inverse, DeleteRule rule);
FieldDesc manyToManyField(const char *name, const char *target, const char *inverse, DeleteRule rule);
} // namespace detail

} // namespace corvane::store

template<> struct std::hash<corvane::store::RecordKey> : corvane::store::RecordKeyHash {
};

#include "platform/store/Predicate.h"

// ---------------------------------------------------------------------------------------------------
// Declaring a record type
//
//   #define CORVANE_CHAT_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)
//       ATTR(QUuid, id, setId, QUuid::createUuid())
//       ATTR(QString, name, setName, QString())
//       OPT(QString, statusRaw, setStatusRaw, std::nullopt)
//       TO_ONE(Project, project, setProject)
//       TO_MANY(Message, messages, setMessages, chat, Cascade)
//       MANY_TO_MANY(Tag, tags, setTags, chats, Nullify)
//
//   class Chat : public corvane::store::Record {
//       CORVANE_RECORD(Chat, CORVANE_CHAT_FIELDS, {"statusRaw", "createdAt"})
//   public:
//       explicit Chat(QString name);   // : Record(schemaEntity()) { setName(name); }
//   };
//
// Generated: Chat::Fields::name (index), Chat::Keys::name (predicate / sort / observe key),
// name() / setName(...), and Chat::schemaEntity(). An initial value containing a top-level comma
// must be wrapped in parentheses.
// ---------------------------------------------------------------------------------------------------

#define CORVANE_STORE_IDX_A(Type, name, setter, initial) name,
#define CORVANE_STORE_IDX_R3(Target, name, setter) name,
#define CORVANE_STORE_IDX_R5(Target, name, setter, inverse, rule) name,

#define CORVANE_STORE_KEY_ATTR(Type, name, setter, initial)                                                  \
    static constexpr ::corvane::store::Key<Self, Type> name { Fields::name };
#define CORVANE_STORE_KEY_OPT(Type, name, setter, initial)                                                   \
    static constexpr ::corvane::store::Key<Self, std::optional<Type>> name { Fields::name };
#define CORVANE_STORE_KEY_ONE(Target, name, setter)                                                          \
    static constexpr ::corvane::store::ToOneKey<Self, Target> name { Fields::name };
#define CORVANE_STORE_KEY_MANY(Target, name, setter, inverse, rule)                                          \
    static constexpr ::corvane::store::RelationKey<Self> name { Fields::name };

#define CORVANE_STORE_ACC_ATTR(Type, name, setter, initial)                                                  \
    Type name() const                                                                                        \
    {                                                                                                        \
        return this->template value<Type>(Fields::name);                                                     \
    }                                                                                                        \
    void setter(const Type &v)                                                                               \
    {                                                                                                        \
        this->setValue<Type>(Fields::name, v);                                                               \
    }
#define CORVANE_STORE_ACC_OPT(Type, name, setter, initial)                                                   \
    std::optional<Type> name() const                                                                         \
    {                                                                                                        \
        return this->template value<std::optional<Type>>(Fields::name);                                      \
    }                                                                                                        \
    void setter(const std::optional<Type> &v)                                                                \
    {                                                                                                        \
        this->setValue<std::optional<Type>>(Fields::name, v);                                                \
    }
#define CORVANE_STORE_ACC_ONE(Target, name, setter)                                                          \
    template<class T_ = Target>::corvane::store::Ref<T_> name() const                                        \
    {                                                                                                        \
        return std::static_pointer_cast<T_>(this->toOne(Fields::name));                                      \
    }                                                                                                        \
    template<class T_ = Target> void setter(const std::type_identity_t<::corvane::store::Ref<T_>> &v)        \
    {                                                                                                        \
        this->setToOne(Fields::name, v);                                                                     \
    }
#define CORVANE_STORE_ACC_MANY(Target, name, setter, inverse, rule)                                          \
    template<class T_ = Target>::corvane::store::ToMany<T_> name() const                                     \
    {                                                                                                        \
        return ::corvane::store::ToMany<T_>(const_cast<Self *>(this), Fields::name);                         \
    }                                                                                                        \
    template<class T_ = Target>                                                                              \
    void setter(const std::type_identity_t<std::vector<::corvane::store::Ref<T_>>> &v)                       \
    {                                                                                                        \
        ::corvane::store::ToMany<T_>(this, Fields::name).assign(v);                                          \
    }

#define CORVANE_STORE_DESC_ATTR(Type, name, setter, initial)                                                 \
    ::corvane::store::detail::attributeField(                                                                \
        #name, ::corvane::store::ValueTraits<Type>::kind, false,                                             \
        +[]() -> QVariant { return ::corvane::store::ValueTraits<Type>::toVariant(Type(initial)); }),
#define CORVANE_STORE_DESC_OPT(Type, name, setter, initial)                                                  \
    ::corvane::store::detail::attributeField(                                                                \
        #name, ::corvane::store::ValueTraits<Type>::kind, true, +[]() -> QVariant {                          \
            return ::corvane::store::ValueTraits<std::optional<Type>>::toVariant(                            \
                std::optional<Type>(initial));                                                               \
        }),
#define CORVANE_STORE_DESC_ONE(Target, name, setter) ::corvane::store::detail::toOneField(#name, #Target),
#define CORVANE_STORE_DESC_MANY(Target, name, setter, inverse, rule)                                         \
    ::corvane::store::detail::toManyField(#name, #Target, #inverse, ::corvane::store::DeleteRule::rule),
#define CORVANE_STORE_DESC_M2M(Target, name, setter, inverse, rule)                                          \
    ::corvane::store::detail::manyToManyField(#name, #Target, #inverse, ::corvane::store::DeleteRule::rule),

#define CORVANE_RECORD(Class, LIST, ...)                                                                     \
public:                                                                                                      \
    using Self = Class;                                                                                      \
    struct Fields {                                                                                          \
        enum : int {                                                                                         \
            LIST(CORVANE_STORE_IDX_A, CORVANE_STORE_IDX_A, CORVANE_STORE_IDX_R3, CORVANE_STORE_IDX_R5,       \
                 CORVANE_STORE_IDX_R5) count                                                                 \
        };                                                                                                   \
    };                                                                                                       \
                                                                                                             \
private:                                                                                                     \
    ::corvane::store::detail::ValueSlots<Fields::count> m_valueSlots { this };                               \
                                                                                                             \
public:                                                                                                      \
    struct Keys {                                                                                            \
        LIST(CORVANE_STORE_KEY_ATTR, CORVANE_STORE_KEY_OPT, CORVANE_STORE_KEY_ONE, CORVANE_STORE_KEY_MANY,   \
             CORVANE_STORE_KEY_MANY)                                                                         \
    };                                                                                                       \
    LIST(CORVANE_STORE_ACC_ATTR, CORVANE_STORE_ACC_OPT, CORVANE_STORE_ACC_ONE, CORVANE_STORE_ACC_MANY,       \
         CORVANE_STORE_ACC_MANY)                                                                             \
    static const ::corvane::store::EntityDesc &schemaEntity()                                                \
    {                                                                                                        \
        static ::corvane::store::EntityDesc *const desc = [] {                                               \
            auto *d = new ::corvane::store::EntityDesc;                                                      \
            d->name = QStringLiteral(#Class);                                                                \
            d->fields = { LIST(CORVANE_STORE_DESC_ATTR, CORVANE_STORE_DESC_OPT, CORVANE_STORE_DESC_ONE,      \
                               CORVANE_STORE_DESC_MANY, CORVANE_STORE_DESC_M2M) };                           \
            d->indexes = { __VA_ARGS__ };                                                                    \
            d->indexesId = ::corvane::store::detail::IndexesId<Class>::value;                                \
            d->numberFields();                                                                               \
            d->makeFromStore = +[]() -> std::shared_ptr<::corvane::store::Record> {                          \
                /* one allocation for the record and its count */                                            \
                return std::make_shared<Class>(::corvane::store::FromStoreTag {});                           \
            };                                                                                               \
            return d;                                                                                        \
        }();                                                                                                 \
        return *desc;                                                                                        \
    }                                                                                                        \
    explicit Class(::corvane::store::FromStoreTag tag)                                                       \
        : ::corvane::store::Record(schemaEntity(), tag)                                                      \
    {                                                                                                        \
    }                                                                                                        \
                                                                                                             \
public:
