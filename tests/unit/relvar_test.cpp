// relvar_test.cpp --
//
//     The bookkeeping of relvar transactions that scripts cannot see: one
//     change log per relvar and open transaction that changed it, handed to
//     the enclosing transaction when an inner one commits, and an index that
//     agrees with the body after every undo, down to the slots: erasing
//     leaves holes, walks compact them, and a rollback brings back the
//     layout that each logged change was made in.

#include "unit.h"

#include <random>

#include "quz_relationobj.h"
#include "quz_relvar.h"
#include "quz_tupleobj.h"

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

// The tuples' texts in order, read from the slots without compacting.
std::vector<std::string>
tupleTexts(Quz_Relation *relation)
{
    std::vector<std::string> texts;
    for (int slot = 0; slot < Quz_RelationSlotCount(relation); ++slot) {
        if (Quz_Tuple *tuple = Quz_RelationSlotTuple(relation, slot)) {
            texts.push_back(std::string(Tcl_GetString(tuple->values[0])) + " " + Tcl_GetString(tuple->values[1]));
        }
    }
    return texts;
}

// The slot of the `k`th tuple in order.
int
slotOfTuple(Quz_Relation *relation, int k)
{
    for (int slot = 0; slot < Quz_RelationSlotCount(relation); ++slot) {
        if (Quz_RelationSlotTuple(relation, slot) != nullptr && k-- == 0) {
            return slot;
        }
    }
    return -1;
}

// Random changes in nested transactions, with compactions (a walk of the
// value), value objects held by others (the next change moves the relvar to
// a copy) and erasures between them. After every step the index agrees with
// the body; every rollback gives back the text of its transaction's start;
// every held value keeps its text.
TEST_F(RelvarTest, RollbackRestoresValueAcrossHolesCompactionsAndCopies)
{
    std::mt19937 random(20270102);
    Quz_TupleHeading *heading = Quz_RelvarRelation(relvar)->heading->tupleHeading;
    ASSERT_EQ(Quz_RelvarStartCommand(info, relvar), 1);
    int next = 0;
    for (; next < 40; ++next) {
        insert(("A " + std::to_string(next) + " B x").c_str());
    }
    ASSERT_EQ(Quz_RelvarEndCommand(info, 0, nullptr), 1);
    std::vector<std::pair<Tcl_Obj *, std::vector<std::string>>> held;
    for (int round = 0; round < 30; ++round) {
        std::vector<std::string> startTexts;
        std::vector<std::vector<std::string>> startModels;
        std::vector<std::string> model = tupleTexts(Quz_RelvarRelation(relvar));
        for (int step = 0; step < 60; ++step) {
            Quz_Relation *relation = Quz_RelvarRelation(relvar);
            int cardinality = Quz_RelationCardinality(relation);
            int action = static_cast<int>(random() % 8);
            if (action == 0 && startTexts.size() < 3) {
                startTexts.push_back(value());
                startModels.push_back(model);
                Quz_RelvarStartTransaction(info, 0);
                ASSERT_EQ(Quz_RelvarStartCommand(info, relvar), 1);
            } else if (action == 1 && !startTexts.empty()) {
                bool rollback = random() % 2 == 0;
                EXPECT_EQ(Quz_RelvarEndTransaction(info, rollback, nullptr), rollback ? 0 : 1);
                if (rollback) {
                    EXPECT_EQ(value(), startTexts.back());
                    model = startModels.back();
                }
                startTexts.pop_back();
                startModels.pop_back();
            } else if (startTexts.empty()) {
                continue;   // changes only inside a transaction of the test
            } else if (action == 2) {
                Quz_RelationBegin(relation);
            } else if (action == 3) {
                Tcl_Obj *obj = relvar->relObj;
                Tcl_IncrRefCount(obj);
                held.emplace_back(obj, model);
            } else if ((action == 4 || action == 5) && cardinality > 0) {
                int k = static_cast<int>(random() % cardinality);
                Quz_RelvarErase(relvar, slotOfTuple(relation, k));
                model.erase(model.begin() + k);
            } else if (action == 6 && cardinality > 0) {
                int k = static_cast<int>(random() % cardinality);
                int slot = slotOfTuple(relation, k);
                Quz_Tuple *old = Quz_RelationSlotTuple(relation, slot);
                std::string a = Tcl_GetString(old->values[0]);
                Quz_ObjRef tupleObj(Quz_TupleObjNew(makeTuple(heading, ("A " + a + " B " + std::to_string(step)).c_str())));
                EXPECT_EQ(Quz_RelvarUpdate(relvar, slot, quzTestInterp, tupleObj.get(), nullptr), TCL_OK);
                model[static_cast<size_t>(k)] = a + " " + std::to_string(step);
            } else {
                insert(("A " + std::to_string(next) + " B y").c_str());
                model.push_back(std::to_string(next++) + " y");
            }
            EXPECT_STREQ(nullptr, Quz_RelationCheck(Quz_RelvarRelation(relvar)));
            ASSERT_EQ(tupleTexts(Quz_RelvarRelation(relvar)), model) << "round " << round << " step " << step;
        }
        while (!startTexts.empty()) {
            EXPECT_EQ(Quz_RelvarEndTransaction(info, 1, nullptr), 0);
            EXPECT_EQ(value(), startTexts.back());
            startTexts.pop_back();
        }
        EXPECT_EQ(tupleTexts(Quz_RelvarRelation(relvar)), startModels.empty() ? model : startModels.front());
    }
    for (auto &[obj, texts] : held) {
        EXPECT_STREQ(nullptr, Quz_RelationCheck(Quz_RelationObjRelation(obj)));
        EXPECT_EQ(tupleTexts(Quz_RelationObjRelation(obj)), texts);
        Tcl_DecrRefCount(obj);
    }
}

} // namespace
