#pragma once

#include "platform/store/Value.h"

#include <QString>

#include <memory>
#include <vector>

namespace corvane::store {

class Record;

enum class FieldKind {
    Attribute, // a value of a ValueKind, required or optional
    ToOne, // a key column pointing at one record of the target type (optional)
    ToMany, // the inverse of a to-one on the target type; no column of its own
    ManyToMany, // both sides declare it; rows live in a join table
};

enum class DeleteRule {
    Nullify, // the related records stay and lose their link
    Cascade, // deleting the holder deletes the related records
};

// One stored field of a record type, in declaration order.
struct FieldDesc {
    QString name;
    FieldKind kind = FieldKind::Attribute;
    ValueKind valueKind = ValueKind::Text; // attributes
    bool optional = false; // attributes
    QVariant (*initial)() = nullptr; // attributes: the declared initial value
    QString targetName; // relationships: target record type
    QString inverseName; // ToMany / ManyToMany: the field on the target (empty: none)
    DeleteRule deleteRule = DeleteRule::Nullify;

    // Resolved when the schema is built.
    int index = -1;
    const struct EntityDesc *target = nullptr;
    int inverseIndex = -1; // ToOne: the target's ToMany field pointing back (-1: no inverse)
    QString column; // ToOne / Attribute: SQL column name
    QString joinTable; // ManyToMany
    bool joinOwnerIsA = true; // ManyToMany: this side is column "a" of the join table

    int slot = -1; // ToOne: position among the type's to-one fields (set with the type)
};

// A record type: its name, fields and indexes. Made once per type by CORVANE_RECORD.
struct EntityDesc {
    QString name;
    std::vector<FieldDesc> fields;
    std::vector<std::vector<QString>> indexes; // each an ordered list of field names
    std::shared_ptr<Record> (*makeFromStore)() = nullptr;
    int toOneCount = 0; // set with the type
    bool indexesId = true; // whether the store keeps an index on the `id` field

    // Numbers the fields and the to-one slots; called once where the type is declared.
    void numberFields();

    // Resolved when the schema is built.
    int entityIndex = -1; // position in the schema
    QString table;
    std::vector<int> toManyIncoming; // unused by callers

    int fieldIndex(const QString &fieldName) const; // -1 when unknown
};

// An ordered list of record types with a version. Building it checks and links the relationships
// (targets, inverses) and throws std::logic_error on a declaration mistake.
class Schema
{
public:
    Schema(QString version, std::vector<const EntityDesc *> entities);

    // Schema::of<Project, Chat, Message>("1.0.0")
    template<class... R> static Schema of(QString version)
    {
        return Schema(std::move(version), { &R::schemaEntity()... });
    }

    const QString &version() const { return m_version; }
    const std::vector<EntityDesc *> &entities() const { return m_entities; }
    const EntityDesc *entity(const QString &name) const;

private:
    QString m_version;
    std::vector<EntityDesc *> m_entities;
};

} // namespace corvane::store
