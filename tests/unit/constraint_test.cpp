// constraint_test.cpp --
//
//     The safety net of the incremental constraint check, which scripts
//     cannot reach: the key counts recounted from the relations, and, in
//     Debug builds, the full evaluation that confirms every "holds" of the
//     check from the changes.

#include "unit.h"

#include "quz_association.h"
#include "quz_constraintkeys.h"
#include "quz_relvar.h"
#include "quz_relvarconstraint.h"

namespace {

void
run(const char *script)
{
    ASSERT_EQ(Tcl_Eval(quzTestInterp, script), TCL_OK) << interpResult();
}

// ::B refers to ::A through k, at most once per ::A tuple; the insert into
// ::B is checked from its change, which counts ::B's tuples by k.
class ConstraintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        run("::quz::relvar create ::A {Relation {k int} k}\n"
            "::quz::relvar create ::B {Relation {id int k int} id}\n"
            "::quz::relvar insert ::A {k 7}\n"
            "::quz::relvar association ::AB ::B k ? ::A k 1\n"
            "::quz::relvar insert ::B {id 1 k 7}");
        info = static_cast<Quz_RelvarInfo *>(Tcl_GetAssocData(quzTestInterp, "quz", nullptr));
        constraint = Quz_ConstraintFindByName("::AB", info);
        ASSERT_NE(constraint, nullptr);
        ASSERT_TRUE(counts()->built);
    }
    void TearDown() override { run("::quz::relvar constraint delete ::AB; ::quz::relvar unset ::A ::B"); }

    Quz_KeyCount *counts() { return constraint->association->referringCounts; }
    Quz_Relation *b() { return Quz_RelvarRelation(Quz_RelvarFind(info, "::B")); }

    Quz_RelvarInfo *info = nullptr;
    Quz_Constraint *constraint = nullptr;
};

TEST_F(ConstraintTest, KeyCountCheckerFindsCountsThatDisagreeWithTheRelation)
{
    EXPECT_STREQ(Quz_ConstraintCheckKeyCounts(constraint), nullptr);
    Quz_Tuple *counted = Quz_RelationTupleAt(b(), 0);
    Quz_KeyCountNote(counts(), counted, 1);
    EXPECT_STREQ(Quz_ConstraintCheckKeyCounts(constraint),
                 "the count of the tuple's key differs from the tuples that carry it (tuple 0, identifier -1)");
    Quz_KeyCountNote(counts(), counted, -1);
    Quz_Tuple *stray = makeTuple(b()->heading->tupleHeading, "id 2 k 9");
    Quz_KeyCountNote(counts(), stray, 1);
    EXPECT_STREQ(Quz_ConstraintCheckKeyCounts(constraint),
                 "a key is counted that no tuple carries (tuple -1, identifier -1)");
    Quz_KeyCountNote(counts(), stray, -1);
    Quz_TupleDelete(stray);
    EXPECT_STREQ(Quz_ConstraintCheckKeyCounts(constraint), nullptr);
}

TEST_F(ConstraintTest, DebugBuildsPanicWhenTheFullEvaluationDisagreesWithAHolds)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the full evaluation confirms the check only in Debug builds";
#else
    // Counts that have lost ::B's tuple let the deletion of the ::A tuple
    // that it refers to pass the check from the changes.
    EXPECT_DEATH(
        {
            Quz_KeyCountNote(counts(), Quz_RelationTupleAt(b(), 0), -1);
            Tcl_Eval(quzTestInterp, "::quz::relvar deleteone ::A k 7");
        },
        "Quz_RelvarConstraintHoldsAfterChanges: constraint \"::AB\" holds by its changes, but its full evaluation "
        "finds:.*tuple \\{id 1 k 7\\} references no tuple");
#endif
}

} // namespace
