/*
 * Turns declared record types into a linked schema. The field builders fill in only what a
 * declaration states, and numberFields then gives positions within one type. The Schema
 * constructor resolves what needs other types: targets, inverses and join tables. It writes these
 * into the same descriptions the types hand out, and the first mismatch throws.
 */
#include "platform/store/Schema.h"

#include "platform/store/Record.h"

#include <stdexcept>

namespace corvane::store {

// Counting restarts at 0, so a second call gives the same numbers. Fields id, project (to-one),
// messages, owner (to-one) get slots -1, 0, -1, 1, and toOneCount ends at 2.
void EntityDesc::numberFields()
{
    toOneCount = 0;
    for (size_t f = 0; f < fields.size(); ++f) {
        fields[f].index = int(f);
        fields[f].slot = fields[f].kind == FieldKind::ToOne ? toOneCount++ : -1;
    }
}

// Returns the stored index, so the fields must be numbered first: an unnumbered field holds -1 and
// would look unknown.
int EntityDesc::fieldIndex(const QString &fieldName) const
{
    for (const auto &f : fields)
        if (f.name == fieldName)
            return f.index;
    return -1;
}

namespace detail {

FieldDesc attributeField(const char *name, ValueKind kind, bool optional, QVariant (*initial)())
{
    FieldDesc f;
    f.name = QString::fromLatin1(name);
    f.kind = FieldKind::Attribute;
    f.valueKind = kind;
    f.optional = optional;
    // Only the function is kept, so an initial value such as a new UUID is not computed here.
    f.initial = initial;
    return f;
}

FieldDesc toOneField(const char *name, const char *target)
{
    FieldDesc f;
    f.name = QString::fromLatin1(name);
    f.kind = FieldKind::ToOne;
    // A to-one is held as its target's primary key, hence an integer, and it may be empty.
    f.valueKind = ValueKind::Integer;
    f.optional = true;
    f.targetName = QString::fromLatin1(target);
    return f;
}

FieldDesc toManyField(const char *name, const char *target, const char *inverse, DeleteRule rule)
{
    FieldDesc f;
    f.name = QString::fromLatin1(name);
    f.kind = FieldKind::ToMany;
    f.targetName = QString::fromLatin1(target);
    f.inverseName = QString::fromLatin1(inverse);
    f.deleteRule = rule;
    return f;
}

FieldDesc manyToManyField(const char *name, const char *target, const char *inverse, DeleteRule rule)
{
    FieldDesc f = toManyField(name, target, inverse, rule);
    f.kind = FieldKind::ManyToMany;
    return f;
}

} // namespace detail

namespace {
// Leaves the constructor by exception, so no Schema results, but links already written into the
// descriptions stay there.
[[noreturn]] void fail(const QString &message)
{
    throw std::logic_error(("store schema: " + message).toStdString());
}
} // namespace

Schema::Schema(QString version, std::vector<const EntityDesc *> entities)
    : m_version(std::move(version))
{
    for (const auto *e : entities)
        m_entities.push_back(const_cast<EntityDesc *>(e)); // descriptions are resolved once, here
    for (size_t i = 0; i < m_entities.size(); ++i) {
        EntityDesc *e = m_entities[i];
        e->entityIndex = int(i);
        e->table = e->name;
        for (size_t f = 0; f < e->fields.size(); ++f) {
            e->fields[f].index = int(f);
            e->fields[f].column = e->fields[f].name;
        }
    }
    // Runs after every type is numbered, because a field may target a type later in the list or
    // its own type.
    for (EntityDesc *e : m_entities) {
        for (auto &f : e->fields) {
            if (f.kind == FieldKind::Attribute)
                continue;
            f.target = entity(f.targetName);
            if (!f.target)
                fail(e->name + "." + f.name + ": unknown record type " + f.targetName);
            if (f.kind == FieldKind::ToOne) {
                f.inverseIndex = -1;
                continue;
            }
            const int inv = f.target->fieldIndex(f.inverseName);
            if (inv < 0)
                fail(e->name + "." + f.name + ": no field " + f.targetName + "." + f.inverseName);
            f.inverseIndex = inv;
            auto &other = const_cast<FieldDesc &>(f.target->fields[size_t(inv)]);
            if (f.kind == FieldKind::ToMany) {
                if (other.kind != FieldKind::ToOne || other.targetName != e->name)
                    fail(e->name + "." + f.name + ": inverse must be a to-one to " + e->name);
                // A to-one has room for one inverse. Finding this same index is accepted, since an
                // earlier build from the same descriptions leaves it there.
                if (other.inverseIndex >= 0 && other.inverseIndex != f.index)
                    fail(f.targetName + "." + other.name + " is the inverse of two to-many fields");
                other.inverseIndex = f.index;
            } else {
                if (other.kind != FieldKind::ManyToMany || other.targetName != e->name
                    || other.inverseName != f.name)
                    fail(e->name + "." + f.name + ": many-to-many inverse must name it back");
                // Ordering the two (type, field) pairs makes both sides derive one table name. For
                // Chat.tags and Tag.chats, "Chat" sorts first, so both get _link_Chat_tags, with
                // joinOwnerIsA true on Chat.tags and false on Tag.chats.
                const bool firstIsThis
                    = std::make_pair(e->name, f.name) < std::make_pair(f.targetName, other.name);
                f.joinOwnerIsA = firstIsThis;
                const QString aName = firstIsThis ? e->name + "_" + f.name : f.targetName + "_" + other.name;
                f.joinTable = "_link_" + aName;
            }
        }
    }
    // A to-one may be the inverse of one to-many at most; re-resolve to-one inverses after all
    // to-many sides set them (the loop above may have reset some to -1).
    for (EntityDesc *e : m_entities)
        for (auto &f : e->fields)
            if (f.kind == FieldKind::ToMany)
                const_cast<FieldDesc &>(f.target->fields[size_t(f.inverseIndex)]).inverseIndex = f.index;
    for (EntityDesc *e : m_entities)
        for (const auto &index : e->indexes)
            for (const auto &name : index)
                if (e->fieldIndex(name) < 0)
                    fail(e->name + ": index names unknown field " + name);
}

// Null for an unknown name; the constructor relies on that to report a bad target.
const EntityDesc *Schema::entity(const QString &name) const
{
    for (auto *e : m_entities)
        if (e->name == name)
            return e;
    return nullptr;
}

} // namespace corvane::store
