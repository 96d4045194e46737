#pragma once

// Internal to platform/store.

#include "platform/store/Record.h"

#include <memory>
#include <utility>
#include <vector>

namespace corvane::store {

// The records a context holds, by key: one slot per row in a flat table (open addressing), so
// that loading a row makes no allocation of its own. Erasing leaves a marker; iterators stay
// valid across erase, not across insertion.
class IdentityMap
{
public:
    using value_type = std::pair<RecordKey, std::weak_ptr<Record>>;

    class iterator
    {
    public:
        iterator(value_type *at, value_type *end)
            : m_at(at)
            , m_end(end)
        {
            skip();
        }
        value_type &operator*() const { return *m_at; }
        value_type *operator->() const { return m_at; }
        iterator &operator++()
        {
            ++m_at;
            skip();
            return *this;
        }
        friend bool operator==(const iterator &a, const iterator &b) { return a.m_at == b.m_at; }
        friend bool operator!=(const iterator &a, const iterator &b) { return a.m_at != b.m_at; }

    private:
        friend class IdentityMap;
        void skip()
        {
            while (m_at != m_end && m_at->first.entity < 0)
                ++m_at;
        }
        value_type *m_at;
        value_type *m_end;
    };

    iterator begin() { return { m_slots.data(), m_slots.data() + m_slots.size() }; }
    iterator end() { return { m_slots.data() + m_slots.size(), m_slots.data() + m_slots.size() }; }
    size_t size() const { return m_size; }

    iterator find(const RecordKey &key)
    {
        const size_t at = locate(key);
        return at == kNone ? end() : iteratorAt(at);
    }
    size_t count(const RecordKey &key) const { return locate(key) == kNone ? 0 : 1; }

    // The slot of `key`, made empty when it is new (second: true).
    std::pair<iterator, bool> try_emplace(const RecordKey &key)
    {
        if ((m_size + m_gone + 1) * 20 > m_slots.size() * 17)
            rehash();
        const size_t mask = m_slots.size() - 1;
        size_t firstGone = kNone;
        for (size_t i = slotOf(key);; i = (i + 1) & mask) {
            value_type &slot = m_slots[i];
            if (slot.first.entity == kEmpty) {
                const size_t at = firstGone != kNone ? firstGone : i;
                if (at == firstGone)
                    --m_gone;
                m_slots[at].first = key;
                ++m_size;
                return { iteratorAt(at), true };
            }
            if (slot.first.entity == kGone) {
                if (firstGone == kNone)
                    firstGone = i;
            } else if (slot.first == key) {
                return { iteratorAt(i), false };
            }
        }
    }
    std::weak_ptr<Record> &operator[](const RecordKey &key) { return try_emplace(key).first->second; }

    void erase(iterator it)
    {
        it->first.entity = kGone;
        it->second.reset();
        --m_size;
        ++m_gone;
    }
    // Erases and returns the next live slot.
    iterator eraseAndNext(iterator it)
    {
        erase(it);
        return ++it;
    }

private:
    static constexpr int kEmpty = -1;
    static constexpr int kGone = -2;
    static constexpr size_t kNone = size_t(-1);

    size_t slotOf(const RecordKey &key) const
    {
        // Keys of one type are mostly consecutive numbers, and a fetch meets them in order. Runs
        // of sixteen keep their order in sixteen neighbouring slots, so that loading rows touches
        // memory in sequence; Fibonacci hashing spreads the runs over the table.
        const quint64 run = quint64(key.pk) >> 4;
        const quint64 h = run * 0x9E3779B97F4A7C15ull ^ quint64(quint32(key.entity)) * 0xC2B2AE3D27D4EB4Full;
        return (size_t(h >> m_shift) & ~size_t(15)) | size_t(quint64(key.pk) & 15);
    }
    iterator iteratorAt(size_t at)
    {
        iterator it(m_slots.data() + at, m_slots.data() + m_slots.size());
        return it;
    }
    size_t locate(const RecordKey &key) const
    {
        if (m_slots.empty())
            return kNone;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(key);; i = (i + 1) & mask) {
            const value_type &slot = m_slots[i];
            if (slot.first.entity == kEmpty)
                return kNone;
            if (slot.first == key)
                return i;
        }
    }
    void rehash()
    {
        size_t capacity = 64;
        int bits = 6;
        while (capacity * 9 < (m_size + 1) * 20) { // at most 45% full after growing
            capacity *= 2;
            ++bits;
        }
        m_shift = 64 - bits;
        std::vector<value_type> old(capacity, value_type { RecordKey { kEmpty, 0 }, {} });
        old.swap(m_slots);
        m_gone = 0;
        const size_t mask = capacity - 1;
        for (auto &slot : old) {
            if (slot.first.entity < 0)
                continue;
            size_t i = slotOf(slot.first);
            while (m_slots[i].first.entity != kEmpty)
                i = (i + 1) & mask;
            m_slots[i] = std::move(slot);
        }
    }

    // A power of two in size, at most 85% full with markers: consecutive keys spread evenly, so
    // that probe runs stay short even so.
    std::vector<value_type> m_slots;
    int m_shift = 58; // 64 - log2(size)
    size_t m_size = 0;
    size_t m_gone = 0;
};

} // namespace corvane::store
