// aggregate_test.cpp --
//
//     Aggregates: the result is appended without its keys, on the grounds
//     that groups differ on every identifier; its index must agree with it
//     and find each group, whatever identifiers the heading took.

#include <string>
#include <vector>

#include "unit.h"
#include "quz_aggregate.h"

namespace {

typedef std::vector<std::vector<int>> Ids;

TEST(Aggregate, ResultIndexFindsEveryGroupForEachKindOfIdentifier)
{
    Quz_RelationOwner r = makeRelation("Id int G string H double V int", "Id",
                                       {"Id 1 G a H 0.0 V 5", "Id 2 G b H -0.0 V 7", "Id 3 G a H 1 V -2",
                                        "Id 4 G {} H 1.0 V {}", "Id 5 G b H 2.5 V 1"});
    ASSERT_TRUE(r);
    Quz_AggregateTerm terms[] = {
        {QUZ_AGGREGATE_COUNT, -1, "N"},
        {QUZ_AGGREGATE_SUM, 3, "S"},
        {QUZ_AGGREGATE_LIST, 1, "Gs"},
    };
    struct {
        std::vector<int> group;
        Ids ids;
        const char *key;        // a group to find by identifier 0
        const char *count;      // its count
    } rows[] = {
        {{1}, {{0}}, "G b", "2"},
        {{2}, {{0}}, "H 1.0", "2"},
        {{1, 2}, {{0, 1}}, "G a H 0.0", "1"},
        {{0, 1}, {{0}}, "Id 4", "1"},
        {{}, {{0, 1, 2}}, nullptr, "5"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.group));
        Quz_IntVectorOwner group(Quz_IntVectorNewEmpty(static_cast<int>(row.group.size())));
        for (int position : row.group) {
            Quz_IntVectorPushBack(group.get(), position);
        }
        Quz_ErrorInfo info(CMD_UTIL, OPT_AGGREGATE);
        Quz_RelationOwner result(Quz_RelationAggregate(r.get(), group.get(), terms, 3, &info));
        ASSERT_TRUE(result);
        EXPECT_SOUND(result.get());
        EXPECT_EQ(row.ids, identifiers(result->heading));
        int found = row.key ? findKey(result.get(), 0, row.key) : 0;
        ASSERT_LE(0, found);
        EXPECT_EQ(row.count, valueOf(Quz_RelationTupleAt(result.get(), found), "N"));
    }
}

} // namespace
