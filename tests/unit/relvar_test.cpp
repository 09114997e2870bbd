// relvar_test.cpp --
//
//     The bookkeeping of relvar transactions that scripts cannot see: one
//     change log per relvar and open transaction that changed it, handed to
//     the enclosing transaction when an inner one commits, and an index that
//     agrees with the body after every undo.

#include "unit.h"

#include "quz_relvar.h"

namespace {

// SetUp and TearDown must use the same key, because deleting the interpreter's data under it is
// what frees the registry.
const char registryKey[] = "quz-unit-relvar";

// A registry of its own for each test, deleted with its relvars and any
// transaction left open.
class RelvarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        info = Quz_RelvarNewInfo(registryKey, quzTestInterp);
        relvar = Quz_RelvarNew(info, "::R", makeRelationHeading("A int B string", "A"));
    }
    void TearDown() override { Tcl_DeleteAssocData(quzTestInterp, registryKey); }

    void insert(const char *nameValues)
    {
        // The tuple is built on the heading of the relvar's own relation. A failed ASSERT leaves
        // just this helper, and the calling test goes on.
        Quz_Relation *relation = Quz_RelvarRelation(relvar);
        ASSERT_EQ(Quz_RelvarInsert(relvar, makeTuple(relation->heading->tupleHeading, nameValues)), 1);
    }

    // The relvar's value as text, after checking its index against its body.
    std::string value()
    {
        const char *fault = Quz_RelationCheck(Quz_RelvarRelation(relvar));
        // The fault is streamed only if the check fails, so a null pointer is not printed.
        EXPECT_EQ(fault, nullptr) << fault;
        return Tcl_GetString(relvar->relObj);
    }

    // The depth of each log in stored order, the outermost transaction first. An empty result
    // means that nothing is left to undo.
    std::vector<int> logDepths()
    {
        std::vector<int> depths;
        for (Quz_PtrVectorIter l = Quz_PtrVectorBegin(relvar->savedValues); l != Quz_PtrVectorEnd(relvar->savedValues);
             ++l) {
            depths.push_back(static_cast<Quz_RelvarLog *>(*l)->depth);
        }
        return depths;
    }

    Quz_RelvarInfo *info = nullptr;
    Quz_Relvar *relvar = nullptr;
};

TEST_F(RelvarTest, InnerCommitHandsItsLogToTheEnclosingTransaction)
{
    // This command runs outside any transaction started here and is ended before the first one, so
    // A 1 B x is the value that the final undo must return to.
    ASSERT_EQ(Quz_RelvarStartCommand(info, relvar), 1);
    insert("A 1 B x");
    EXPECT_EQ(Quz_RelvarEndCommand(info, 0, nullptr), 1);
    Quz_RelvarStartTransaction(info, 0);
    Quz_RelvarStartTransaction(info, 0);
    ASSERT_EQ(Quz_RelvarStartCommand(info, relvar), 1);
    insert("A 2 B y");
    Quz_RelvarErase(relvar, 0);
    // Two transactions are open, but just the inner one changed the relvar, so there is one log,
    // at depth 2.
    EXPECT_EQ(logDepths(), std::vector<int>({2}));
    EXPECT_EQ(Quz_RelvarEndTransaction(info, 0, nullptr), 1);
    EXPECT_EQ(logDepths(), std::vector<int>({1}));
    // The outer transaction did not touch the relvar itself. It must now list it as modified, or
    // its own undo would pass over the log it was handed.
    EXPECT_EQ(Quz_PtrVectorSize(static_cast<Quz_Transaction *>(Quz_PtrVectorBack(info->transactions))->modifiedRelvars), 1);
    EXPECT_EQ(value(), "Relation {A int B string} A {{A 2 B y}}");
    // A non-zero second argument makes the transaction fail: its changes are undone and the result
    // is 0.
    EXPECT_EQ(Quz_RelvarEndTransaction(info, 1, nullptr), 0);
    EXPECT_TRUE(logDepths().empty());
    EXPECT_EQ(value(), "Relation {A int B string} A {{A 1 B x}}");
}

TEST_F(RelvarTest, InnerLogJoinsTheEnclosingLogOfTheSameRelvar)
{
    Quz_RelvarStartTransaction(info, 0);
    ASSERT_EQ(Quz_RelvarStartCommand(info, relvar), 1);
    insert("A 1 B x");
    insert("A 2 B y");
    insert("A 3 B z");
    Quz_RelvarStartTransaction(info, 0);
    ASSERT_EQ(Quz_RelvarStartCommand(info, relvar), 1);
    Quz_RelvarErase(relvar, 1);
    EXPECT_EQ(logDepths(), std::vector<int>({1, 2}));
    EXPECT_EQ(Quz_RelvarEndTransaction(info, 0, nullptr), 1);
    ASSERT_EQ(logDepths(), std::vector<int>({1}));
    // Three insertions logged at depth 1 and one erasure at depth 2 make 4 changes in the joined
    // log.
    EXPECT_EQ(static_cast<Quz_RelvarLog *>(Quz_PtrVectorBack(relvar->savedValues))->count, 4);
    EXPECT_EQ(value(), "Relation {A int B string} A {{A 1 B x} {A 3 B z}}");
    Quz_RelvarStartTransaction(info, 0);
    ASSERT_EQ(Quz_RelvarStartCommand(info, relvar), 1);
    Quz_RelvarErase(relvar, 0);
    // Only the erasure of A 1 is undone. The earlier erasure of A 2 now belongs to the outer log
    // and stays in force.
    EXPECT_EQ(Quz_RelvarEndTransaction(info, 1, nullptr), 0);
    EXPECT_EQ(value(), "Relation {A int B string} A {{A 1 B x} {A 3 B z}}");
    EXPECT_EQ(Quz_RelvarEndTransaction(info, 1, nullptr), 0);
    // The outer undo has to reverse all four logged changes, the inner erasure among them, which
    // leaves the relvar empty.
    EXPECT_EQ(value(), "Relation {A int B string} A {}");
}

TEST_F(RelvarTest, RegistryWithOpenTransactionsIsFreed)
{
    Quz_RelvarStartTransaction(info, 0);
    ASSERT_EQ(Quz_RelvarStartCommand(info, relvar), 1);
    insert("A 1 B x");
    Quz_RelvarStartTransaction(info, 0);
    ASSERT_EQ(Quz_RelvarStartCommand(info, relvar), 1);
    Quz_RelvarErase(relvar, 0);
    // The test ends here with both transactions open. The freeing it is about happens in TearDown,
    // which meets a log at each depth.
    EXPECT_EQ(logDepths(), std::vector<int>({1, 2}));
}

} // namespace
