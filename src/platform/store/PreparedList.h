#pragma once

#include "platform/store/Record.h"

#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

namespace corvane::store {

class ModelContainer;
class ModelContext;
namespace detail {
struct ListJournal;
}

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
    std::shared_ptr<detail::ListJournal> m_journal; // what was committed since the read began
};

// Reads the stored rows of the to-many collection `field` of the record `owner` on the calling
// thread, any thread. Throws StoreError.
PreparedList readList(ModelContainer &container, const RecordKey &owner, int field);

// Makes `list` the loaded collection of its owner in `context`, as the first use of the
// collection would have read it, when the collection is not loaded yet and `list` still holds
// what the store does; answers whether it did. Records the context holds stay as held, and its
// unsaved inserts, changes and deletes are taken into account. What `context` itself saved since
// the read began is taken from the records it holds; a save of another context that added, changed
// or deleted a row of the list (or one its rows link to) makes `list` stale, and so does any save
// that the context no longer holds the records of. Writes to rows of other owners do not. On the
// context's thread.
bool adoptList(ModelContext &context, const Ref<Record> &owner, PreparedList &&list);

// Whether the to-many collection `field` of `owner` is held in memory: reading it reads no row.
bool isListLoaded(const Record &owner, int field);

// UTF-8 bytes of text the store has read from its file on the calling thread since start. For
// tests and benchmarks.
qint64 textBytesReadOnThisThread();
// The same on every thread together.
qint64 textBytesReadOnAnyThread();

} // namespace corvane::store
