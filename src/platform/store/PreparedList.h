#pragma once

#include "platform/store/Record.h"

#include <QVariant>

#include <utility>
#include <vector>

namespace corvane::store {

class ModelContainer;
class ModelContext;

// The stored rows of one record's to-many collection, read on any thread (readList) for the
// owner's context to take on its own thread (adoptList): values cross threads, records never do.
class PreparedList
{
public:
    int size() const { return int(m_rows.size()); }

private:
    friend class ContextImpl;
    RecordKey m_owner;
    int m_field = -1;
    std::vector<std::pair<qint64, std::vector<QVariant>>> m_rows; // key and column values
    quint64 m_writeSerial = 0; // the committed writes of the rows' type before they were read
};

// Reads the stored rows of the to-many collection `field` of the record `owner` on the calling
// thread, any thread. Throws StoreError.
PreparedList readList(ModelContainer &container, const RecordKey &owner, int field);

// Makes `list` the loaded collection of its owner in `context`, as the first use of the
// collection would have read it, when the collection is not loaded yet and nothing of the rows'
// type was written since `list` was read; answers whether it did. Records the context holds stay
// as held, and its unsaved inserts, changes and deletes are taken into account. On the context's
// thread.
bool adoptList(ModelContext &context, const Ref<Record> &owner, PreparedList &&list);

// Whether the to-many collection `field` of `owner` is held in memory: reading it reads no row.
bool isListLoaded(const Record &owner, int field);

// UTF-8 bytes of text the store has read from its file on the calling thread since start. For
// tests and benchmarks.
qint64 textBytesReadOnThisThread();
// The same on every thread together.
qint64 textBytesReadOnAnyThread();

} // namespace corvane::store
