/*
 * Carries out reads and writes of one record's values and links, and keeps both ends of a
 * relationship in step. A write checks that the record may be written, announces WillChange,
 * changes the value, tells the context, and announces DidChange. One-to-many lists change through
 * the child's to-one field, while many-to-many lists are edited directly on each loaded side. Text
 * appends and squeezes keep the value generation that other writes renew, and mark themselves in a
 * slot of the current thread. Linking a record that has no context to one that has brings it into
 * that context.
 */
#include "platform/store/Record.h"

#include "platform/Log.h"
#include "platform/store/StoreInternal.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

namespace corvane::store {

namespace detail {

// Answers 0 for no link, for a deleted target and for one without a key yet. A target held in
// memory goes before the stored key, which is empty if the target had no key when it was linked.
qint64 linkedPk(const Record *record, int field)
{
    if (record->m_extra) {
        if (auto t = record->m_extra->target(*record->m_entity, field).lock())
            return t->m_deleted ? 0 : t->m_pk;
    }
    const QVariant &v = record->m_values[size_t(field)];
    return v.isValid() ? v.toLongLong() : 0;
}

quint64 nextValueGeneration()
{
    // One counter serves all records, so a generation is not handed out twice. Relaxed order is
    // enough, because only the number's uniqueness matters and no other data is published through
    // it.
    static std::atomic<quint64> next { 1 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

void notify(Record *record, int field, ChangePhase phase)
{
    // Every write announces itself: all but an append give the values a new generation.
    if (phase == ChangePhase::WillChange)
        record->m_valueGeneration = nextValueGeneration();
    if (!record->m_extra || record->m_extra->observers.empty())
        return;
    const auto observers = record->m_extra->observers; // callbacks may add or remove observers
    for (const auto &o : observers) {
        if (o->phase != phase)
            continue;
        // An empty field list means the observer hears changes of any field.
        if (!o->fields.empty() && std::find(o->fields.begin(), o->fields.end(), field) == o->fields.end())
            continue;
        o->callback(field);
    }
}

// Such a record has no stored rows to read, so what is in memory is all there is.
bool isFresh(const Record *record)
{
    return !record->m_context || record->m_new;
}

// A fresh record's list counts as loaded even before it has an entry, so links can be added to it
// without a read.
bool listLoaded(const Record *record, int field)
{
    return isFresh(record) || (record->m_extra && record->m_extra->many.count(field));
}

QVariant recordKeyValue(const Record &r)
{
    // A record that is not stored yet matches no stored row.
    return QVariant::fromValue<qint64>(r.primaryKey() ? r.primaryKey() : -1);
}

} // namespace detail

namespace {
struct InPlaceWrite {
    const Record *record = nullptr;
    int field = -1;
};
thread_local InPlaceWrite g_inPlaceText;
std::atomic<qint64> g_charactersCopiedByAppends { 0 };

// Marks the announcements of one write as in place (or, with no record, not); a write nested in
// an observer's callback is marked for itself.
class InPlaceText
{
public:
    // The previous mark is kept and put back by the destructor, so nested writes unwind in order:
    // an append whose observer calls setVariant has its own mark again when that call returns.
    InPlaceText(const Record *record, int field)
        : m_was(std::exchange(g_inPlaceText, InPlaceWrite { record, field }))
    {
    }
    ~InPlaceText() { g_inPlaceText = m_was; }
    InPlaceText(const InPlaceText &) = delete;
    InPlaceText &operator=(const InPlaceText &) = delete;

private:
    InPlaceWrite m_was;
};

} // namespace

namespace detail {

// Does the same as InPlaceText for callers outside this file. The mark is saved as two plain
// members because InPlaceWrite is known only here.
InPlaceTextScope::InPlaceTextScope(const Record *record, int field)
    : m_wasRecord(g_inPlaceText.record)
    , m_wasField(g_inPlaceText.field)
{
    g_inPlaceText = InPlaceWrite { record, field };
}

InPlaceTextScope::~InPlaceTextScope()
{
    g_inPlaceText = InPlaceWrite { m_wasRecord, m_wasField };
}

void noteCopiedByAppend(qint64 characters)
{
    g_charactersCopiedByAppends.fetch_add(characters, std::memory_order_relaxed);
}

} // namespace detail

namespace {

#ifdef QT_NO_DEBUG
// Builds with QT_NO_DEBUG only log a write to a record whose context is gone; the others end the
// program at it.
std::atomic<DetachedWritePolicy> g_detachedWritePolicy { DetachedWritePolicy::log };
#else
std::atomic<DetachedWritePolicy> g_detachedWritePolicy { DetachedWritePolicy::fail };
#endif
} // namespace

DetachedWritePolicy detachedWritePolicy()
{
    return g_detachedWritePolicy.load();
}

void setDetachedWritePolicy(DetachedWritePolicy policy)
{
    g_detachedWritePolicy.store(policy);
}

void Record::checkWritable(int field) const
{
    // A record without a key has not been stored, so it may be filled in before it joins a
    // context. A key without a context means the context has gone. Under the log policy the caller
    // carries on, and the value changes in memory only.
    if (m_context || m_pk == 0)
        return;
    const QString what = m_entity->name + QLatin1Char('.') + m_entity->fields[size_t(field)].name;
    clog("Store") << "Write to" << what << "of a record whose context is gone; it is not saved";
    if (detachedWritePolicy() == DetachedWritePolicy::fail)
        qFatal("[Store] Write to %s of a record whose context is gone", qPrintable(what));
}

Record::Record(const EntityDesc &entity)
    : m_entity(&entity)
    , m_valueGeneration(detail::nextValueGeneration())
{
}

Record::Record(const EntityDesc &entity, FromStoreTag)
    : m_entity(&entity)
    , m_valueGeneration(detail::nextValueGeneration())
    , m_fromStore(true)
{
}

// Must run before the fields are used, since the constructors leave m_values unset. The record
// keeps the pointer and copies nothing, so the array needs a slot for each field and must last as
// long as the record uses it. Records from the store skip the initial values.
void Record::adoptValues(QVariant *values)
{
    m_values = values;
    if (m_fromStore)
        return;
    // A new record starts with the declared initial values.
    for (size_t i = 0; i < m_entity->fields.size(); ++i) {
        const FieldDesc &f = m_entity->fields[i];
        if (f.kind == FieldKind::Attribute && f.initial)
            values[i] = f.initial();
    }
}

Record::~Record() = default;

// Made on first need, with the to-one slots sized at once so that a field's slot is there when
// asked for. Code that only looks tests m_extra instead, to avoid allocating.
detail::RecordExtra &Record::extra() const
{
    if (!m_extra) {
        m_extra = std::make_unique<detail::RecordExtra>();
        m_extra->toOne.resize(size_t(m_entity->toOneCount));
    }
    return *m_extra;
}

ModelContext *Record::context() const
{
    return m_context ? m_context->owner : nullptr;
}

bool Record::hasChanges() const
{
    return m_context && (m_new || (m_extra && m_extra->anyDirty));
}

QVariant Record::rawValue(int field) const
{
    // The slot can be empty although a target is linked, so to-one fields go through linkedPk. A
    // link to a target without a key reads as an invalid value, just like no link.
    if (m_entity->fields[size_t(field)].kind == FieldKind::ToOne) {
        const qint64 pk = detail::linkedPk(this, field);
        return pk ? QVariant::fromValue<qint64>(pk) : QVariant();
    }
    return m_values[size_t(field)];
}

// True only on the thread doing the write and while it lasts; a nested write hides the mark until
// it returns.
bool Record::writesTextInPlace(int field) const
{
    return g_inPlaceText.record == this && g_inPlaceText.field == field;
}

qint64 Record::charactersCopiedByAppends()
{
    return g_charactersCopiedByAppends.load(std::memory_order_relaxed);
}

void Record::setVariant(int field, const QVariant &v)
{
    const auto &fd = m_entity->fields[size_t(field)];
    QVariant &current = m_values[size_t(field)];
    // Validity is compared too, so going from no value to an empty one is a change. An equal write
    // ends here, before the check for a missing context and without any announcement.
    if (current.isValid() == v.isValid() && equalValues(fd.valueKind, current, v))
        return;
    checkWritable(field);
    // Clears the mark an enclosing append may have set, since this write replaces the value.
    const InPlaceText replaced(nullptr, -1);
    detail::notify(this, field, ChangePhase::WillChange);
    current = v;
    // Told after the value is in place and before observers hear DidChange.
    if (m_context)
        m_context->markDirty(this, field);
    detail::notify(this, field, ChangePhase::DidChange);
}

void Record::appendText(int field, const QString &text)
{
    if (text.isEmpty())
        return;
    checkWritable(field);
    QVariant &current = m_values[size_t(field)];
    // notify is about to assign a new generation, so the current one is kept to be put back.
    const quint64 generation = m_valueGeneration;
    // A field that holds no QString yet gets a new string below, so that case is not marked as in
    // place.
    const InPlaceText inPlace(current.userType() == QMetaType::QString ? this : nullptr, field);
    detail::notify(this, field, ChangePhase::WillChange);
    // What was there stays as it was: a reader that saw the text knows its start unchanged.
    m_valueGeneration = generation;
    // Stays -1 unless the new piece can stand alone after the old text: adding "de" to "abc" gives
    // 3.
    qsizetype appendedFrom = -1;
    if (current.userType() == QMetaType::QString) {
        auto *held = static_cast<QString *>(current.data());
        // A surrogate pair cut between two pieces is written whole, never as two halves.
        if (!(held->size() > 0 && held->at(held->size() - 1).isHighSurrogate()) && !text.at(0).isLowSurrogate())
            appendedFrom = held->size();
        // A string still shared with a reader is copied whole when appended to, and this counts
        // the characters that costs.
        if (!held->isDetached())
            g_charactersCopiedByAppends.fetch_add(held->size(), std::memory_order_relaxed);
        held->append(text);
    } else {
        current = current.toString() + text;
    }
    if (m_context)
        m_context->markDirty(this, field, appendedFrom, &text);
    detail::notify(this, field, ChangePhase::DidChange);
}

void Record::compactText(int field)
{
    QVariant &current = m_values[size_t(field)];
    if (current.userType() != QMetaType::QString)
        return;
    auto *held = static_cast<QString *>(current.data());
    // No spare room means nothing to give back, so observers are not disturbed.
    if (held->capacity() == held->size())
        return;
    // The characters stay the same, so the generation is kept and the context is not told. The
    // change is announced all the same, because squeezing can move the buffer.
    const quint64 generation = m_valueGeneration;
    const InPlaceText inPlace(this, field);
    detail::notify(this, field, ChangePhase::WillChange);
    m_valueGeneration = generation;
    // Squeezed only where no reader shares it: a shared text would be copied to shrink it.
    if (held->isDetached())
        held->squeeze();
    detail::notify(this, field, ChangePhase::DidChange);
}

Ref<Record> Record::toOne(int field) const
{
    detail::access(this, field);
    // A held target goes first, as it may have no key to be found by. Without one, the key is
    // resolved through the context, and a record that has no context answers null even if a key is
    // set.
    if (m_extra) {
        if (auto t = m_extra->target(*m_entity, field).lock())
            return t->m_deleted ? nullptr : t;
    }
    const QVariant &v = m_values[size_t(field)];
    if (!v.isValid() || !m_context)
        return nullptr;
    return m_context->resolve(*m_entity->fields[size_t(field)].target, v.toLongLong());
}

namespace {
void checkSameContext(const Record *a, const Record *b)
{
    // Passes when either side has no context, since linking then brings that side into the
    // other's.
    if (a->context() && b->context() && a->context() != b->context())
        throw std::logic_error("store: records of different contexts cannot be linked");
}
void eraseOne(std::vector<Ref<Record>> &list, const Record *r)
{
    auto it = std::find_if(list.begin(), list.end(), [r](const Ref<Record> &x) { return x.get() == r; });
    if (it != list.end())
        list.erase(it);
}
} // namespace

void Record::setToOne(int field, const Ref<Record> &target)
{
    const auto &fd = m_entity->fields[size_t(field)];
    // The type and context checks come before any change or announcement, so a throw leaves both
    // records as they were.
    if (target && target->m_entity != fd.target)
        throw std::logic_error(
            ("store: " + m_entity->name + "." + fd.name + " takes a " + fd.targetName).toStdString());
    if (target)
        checkSameContext(this, target.get());
    // Read with tracking off, so that this write does not count as a use of the field.
    Ref<Record> old;
    {
        const bool tracking = detail::g_tracking;
        detail::g_tracking = false;
        old = toOne(field);
        detail::g_tracking = tracking;
    }
    // Null over null still goes on when the slot holds a key, as it does for a deleted target, so
    // that the key is cleared.
    if (old == target && (target || !m_values[size_t(field)].isValid()))
        return;
    checkWritable(field);
    // Keeps this record alive, as the old target's list may hold the last reference to it.
    Ref<Record> self = shared_from_this();
    const int inv = fd.inverseIndex;
    // Only loaded lists are edited. Adding to one that is not loaded would create its entry, and
    // listLoaded would then take a list of this single record for the whole collection.
    const bool oldList = inv >= 0 && old && detail::listLoaded(old.get(), inv);
    const bool newList = inv >= 0 && target && detail::listLoaded(target.get(), inv);

    // All ends hear WillChange before anything moves, so their observers can still read the old
    // link from either side.
    detail::notify(this, field, ChangePhase::WillChange);
    if (inv >= 0 && old)
        detail::notify(old.get(), inv, ChangePhase::WillChange);
    if (inv >= 0 && target)
        detail::notify(target.get(), inv, ChangePhase::WillChange);

    m_values[size_t(field)] = target && target->m_pk ? QVariant::fromValue<qint64>(target->m_pk) : QVariant();
    // A target in a context is found again by its key; only one without a key needs holding.
    // Most records point at one holder and have nothing else to keep, so this saves their extra.
    if (target && !target->m_context)
        extra().target(*m_entity, field) = target;
    else if (m_extra)
        m_extra->target(*m_entity, field).reset();
    if (oldList)
        eraseOne(old->extra().many[inv], this);
    if (newList)
        target->extra().many[inv].push_back(self);
    if (m_context)
        m_context->markDirty(this, field);
    else if (target && target->m_context)
        target->m_context->insert(self); // before observers hear of it: the link is followed by key

    detail::notify(this, field, ChangePhase::DidChange);
    if (inv >= 0 && old)
        detail::notify(old.get(), inv, ChangePhase::DidChange);
    if (inv >= 0 && target)
        detail::notify(target.get(), inv, ChangePhase::DidChange);

    // The opposite case to the insert above: here this record has the context and the target joins
    // it, after the observers have been told.
    if (target && m_context && !target->m_context)
        m_context->insert(target);
}

const std::vector<Ref<Record>> &Record::manyRecords(int field) const
{
    detail::access(this, field);
    auto &ex = extra();
    auto it = ex.many.find(field);
    if (it != ex.many.end())
        return it->second;
    // A fresh record skips the load and gets an empty list from the lookup below. The entry made
    // there counts as loaded from then on.
    if (!detail::isFresh(this))
        m_context->loadMany(const_cast<Record *>(this), field);
    return ex.many[field];
}

void Record::appendMany(int field, const Ref<Record> &child)
{
    const auto &fd = m_entity->fields[size_t(field)];
    if (!child)
        return;
    if (child->m_entity != fd.target)
        throw std::logic_error(
            ("store: " + m_entity->name + "." + fd.name + " holds " + fd.targetName).toStdString());
    checkSameContext(this, child.get());
    checkWritable(field);
    if (fd.kind == FieldKind::ToMany) {
        // The child's to-one field is the side that holds the link. Setting it also takes the
        // child out of its former owner's list and adds it to this one if loaded.
        child->setToOne(fd.inverseIndex, shared_from_this());
        return;
    }
    // Many-to-many
    const auto &mine = manyRecords(field);
    if (std::find(mine.begin(), mine.end(), child) != mine.end())
        return;
    Ref<Record> self = shared_from_this();
    const int inv = fd.inverseIndex;
    const bool otherLoaded = detail::listLoaded(child.get(), inv);
    detail::notify(this, field, ChangePhase::WillChange);
    detail::notify(child.get(), inv, ChangePhase::WillChange);
    extra().many[field].push_back(child);
    if (otherLoaded)
        child->extra().many[inv].push_back(self);
    // The link is queued, with true for added, only when both records are in this context. If just
    // one has a context, the other is inserted there at the end.
    if (m_context && child->m_context == m_context) {
        m_context->links.push_back({ { self, child }, { &fd, true } });
        m_context->noteChange();
        m_context->emitChange(m_entity->entityIndex, { EntityChange::Kind::Changed, m_pk, field, false });
        m_context->emitChange(child->m_entity->entityIndex, { EntityChange::Kind::Changed, child->m_pk, inv, false });
    }
    detail::notify(this, field, ChangePhase::DidChange);
    detail::notify(child.get(), inv, ChangePhase::DidChange);
    if (m_context && !child->m_context)
        m_context->insert(child);
    else if (child->m_context && !m_context)
        child->m_context->insert(self);
}

void Record::removeMany(int field, const Ref<Record> &child)
{
    const auto &fd = m_entity->fields[size_t(field)];
    // A record of another entity cannot be in the list, so it is ignored here, where appendMany
    // throws.
    if (!child || child->m_entity != fd.target)
        return;
    if (fd.kind == FieldKind::ToMany) {
        const bool tracking = detail::g_tracking;
        detail::g_tracking = false;
        // A child that by now points at another owner is left alone; clearing its field would
        // break that other link.
        const bool linked = child->toOne(fd.inverseIndex).get() == this;
        detail::g_tracking = tracking;
        if (linked)
            child->setToOne(fd.inverseIndex, nullptr);
        return;
    }
    const auto &mine = manyRecords(field);
    if (std::find(mine.begin(), mine.end(), child) == mine.end())
        return;
    checkWritable(field);
    Ref<Record> self = shared_from_this();
    const int inv = fd.inverseIndex;
    detail::notify(this, field, ChangePhase::WillChange);
    detail::notify(child.get(), inv, ChangePhase::WillChange);
    eraseOne(extra().many[field], child.get());
    // The child's list is edited only if loaded, while this side was loaded by manyRecords above.
    if (detail::listLoaded(child.get(), inv))
        eraseOne(child->extra().many[inv], this);
    if (m_context && child->m_context == m_context) {
        // Here false marks the link as removed.
        m_context->links.push_back({ { self, child }, { &fd, false } });
        m_context->noteChange();
        m_context->emitChange(m_entity->entityIndex, { EntityChange::Kind::Changed, m_pk, field, false });
        m_context->emitChange(child->m_entity->entityIndex, { EntityChange::Kind::Changed, child->m_pk, inv, false });
    }
    detail::notify(this, field, ChangePhase::DidChange);
    detail::notify(child.get(), inv, ChangePhase::DidChange);
}

void Record::assignMany(int field, const std::vector<Ref<Record>> &children)
{
    // A copy, because removeMany edits the list while `c` refers to one of the elements being
    // walked.
    const std::vector<Ref<Record>> current = manyRecords(field);
    for (const auto &c : current)
        if (std::find(children.begin(), children.end(), c) == children.end())
            removeMany(field, c);
    for (const auto &c : children)
        appendMany(field, c);
    // The collection takes the order it was given.
    auto &list = extra().many[field];
    // Setting c, a, d on a, b, c removes b, appends d to give a, c, d, and then reorders to c, a,
    // d. Nulls, repeats and children that did not end up in the list are skipped. The reordering
    // itself announces nothing and does not reach the context.
    std::vector<Ref<Record>> ordered;
    for (const auto &c : children)
        if (c && std::find(ordered.begin(), ordered.end(), c) == ordered.end()
            && std::find(list.begin(), list.end(), c) != list.end())
            ordered.push_back(c);
    // Records that are in the list but were not asked for, such as one added by an observer
    // meanwhile, are kept at the end.
    for (const auto &c : list)
        if (std::find(ordered.begin(), ordered.end(), c) == ordered.end())
            ordered.push_back(c);
    list = std::move(ordered);
}

} // namespace corvane::store

namespace corvane::store::detail {
// Allocates the extra when there is none yet, so it is not a mere look.
RecordExtra &extraOf(const Record *record)
{
    return record->extra();
}
} // namespace corvane::store::detail
