/*
 * Compares IdentityMap with a std::set that receives the same insertions and erasures. Each key
 * pattern goes through four stages on a fresh map: filling, erasing during iteration, partial
 * reinsertion, and a full lookup that also fills the gaps. Size and iteration are checked against
 * the set or the map's own count, so both lost and duplicated entries show up.
 */
#include "platform/store/IdentityMap.h"

#include <gtest/gtest.h>

#include <set>

using corvane::store::IdentityMap;
using corvane::store::RecordKey;

namespace {

// Every key pattern a store meets must stay findable through growth, erasure and reinsertion:
// dense runs, strides that line up with the table's runs, and the same numbers in two types.
TEST(IdentityMap, KeysOfEveryPatternAreFoundAfterGrowthAndErasure)
{
    struct Pattern {
        const char *name;
        qint64 first;
        // Keys are first + i * stride: "every 4096th" gives 3, 4099, 8195 and so on. "far apart"
        // ends at 1 + 4999 * 1048576, which no longer fits in 32 bits.
        qint64 stride;
    };
    const Pattern patterns[] = {
        { "dense", 1, 1 },
        { "every 16th", 5, 16 },
        { "every 4096th", 3, 4096 },
        { "far apart", 1, 1 << 20 },
        { "odd", 7, 3 },
    };
    for (const Pattern &pattern : patterns) {
        IdentityMap map;
        std::set<std::pair<int, qint64>> expected;
        for (int entity = 0; entity < 2; ++entity)
            for (qint64 i = 0; i < 5000; ++i) {
                const RecordKey key { entity, pattern.first + i * pattern.stride };
                EXPECT_TRUE(map.try_emplace(key).second) << pattern.name;
                expected.insert({ entity, key.pk });
            }
        // Erase every third key of the first type, then bring half of those back.
        qint64 n = 0;
        for (auto it = map.begin(); it != map.end();) {
            // The counter moves only for type 0, so type 1 stays whole. With 5000 such keys, 1667
            // are erased; which ones depends on the map's own order, so the set is updated from
            // the entry found and not from a computed key.
            if (it->first.entity == 0 && n++ % 3 == 0) {
                expected.erase({ it->first.entity, it->first.pk });
                // The returned iterator already stands at the next entry, so this branch must not
                // advance it again.
                it = map.eraseAndNext(it);
            } else {
                ++it;
            }
        }
        for (qint64 i = 0; i < 5000; i += 6) {
            const RecordKey key { 0, pattern.first + i * pattern.stride };
            // The erased keys did not follow numeric order, so some of those tried here are still
            // present; they are skipped, as try_emplace() would rightly report no insertion.
            if (!expected.count({ 0, key.pk })) {
                EXPECT_TRUE(map.try_emplace(key).second) << pattern.name;
                expected.insert({ 0, key.pk });
            }
        }
        EXPECT_EQ(map.size(), expected.size()) << pattern.name;
        for (int entity = 0; entity < 2; ++entity)
            for (qint64 i = 0; i < 5000; ++i) {
                const RecordKey key { entity, pattern.first + i * pattern.stride };
                const bool present = expected.count({ entity, key.pk }) != 0;
                EXPECT_EQ(map.count(key) != 0, present) << pattern.name << " " << i;
                // Inserts the key if it was absent, so after the loop the map holds all 10000 keys
                // again.
                EXPECT_EQ(map.try_emplace(key).second, !present) << pattern.name << " " << i;
                expected.insert({ entity, key.pk });
            }
        EXPECT_EQ(map.size(), expected.size()) << pattern.name;
        // The number is stored under types 0 and 1 but never under 2: the type has to be part of
        // the comparison.
        EXPECT_EQ(map.count(RecordKey { 2, pattern.first }), 0u) << pattern.name;
        size_t walked = 0;
        for (auto it = map.begin(); it != map.end(); ++it)
            ++walked;
        EXPECT_EQ(walked, map.size()) << pattern.name;
    }
}

} // namespace
