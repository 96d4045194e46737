#pragma once

// Internal to platform/store.

#include "platform/store/Value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace corvane::store {

// What opening a store derives from its schema: the SQL that makes the tables and the lists that
// read rows. Made at the first open of a list of record types and kept, so that opening again
// builds no SQL text.
struct SchemaDerived {
    struct Column {
        int field = -1;
        ValueKind kind = ValueKind::Text; // as the column is read
    };

    std::vector<QString> tables; // CREATE TABLE, by entity
    std::vector<QStringList> indexes; // by entity, join tables included
    QByteArray hashed; // the statements above as the schema's fingerprint takes them
    std::vector<QString> selectLists; // by entity: _pk then every column field in order
    std::vector<std::vector<int>> columnFields; // by entity: fields with a column, in order
    std::vector<std::vector<Column>> columns; // the same with the kind each is read as
};

} // namespace corvane::store
