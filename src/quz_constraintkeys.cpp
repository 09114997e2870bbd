// quz_constraintkeys.cpp --
//
//     Key counts, the marks of a constraint's last check, and the tests on
//     the keys of changed tuples that the kinds of constraint share. A key
//     count is built from its relvar's value the first time it is read and
//     from then on follows every change; a value replaced as a whole makes
//     it start over.

#include "quz_constraintkeys.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "quz_memory.h"

namespace {

// Whether the constraint's last check is still the state that the logged
// changes since lead from: not once any of its relvars was rolled back. A
// rollback takes the changes that it undoes out of the log; when the check
// saw them, the keys they carried have changed again without a trace, and
// the tuples of the constraint's other relvars that refer by those keys,
// whose own marks look current, would go unexamined.
bool
lastCheckApplies(Quz_Constraint *constraint)
{
    const Quz_ConstraintCheck *checks = constraint->checks;
    return std::all_of(checks, checks + constraint->checkCount,
                       [](const Quz_ConstraintCheck &check) { return check.rollbacks == check.relvar->rollbacks; });
}

bool
countAllowed(int count, int cond, int mult)
{
    return count == 1 || (count == 0 && cond) || (count > 1 && mult);
}

} // namespace

// Key counts.

Quz_KeyCount *
Quz_KeyCountNew(Quz_Constraint *constraint, Quz_Relvar *relvar, Quz_JoinMap *map, Quz_IntVector *positions)
{
    Quz_KeyCount *keyCount = static_cast<Quz_KeyCount *>(Quz_Alloc(sizeof(Quz_KeyCount)));
    keyCount->relvar = relvar;
    keyCount->positions = map != nullptr ? Quz_JoinMapGetAttr(map, 0) : positions;
    keyCount->referredPositions = map != nullptr ? Quz_JoinMapGetAttr(map, 1) : nullptr;
    keyCount->built = 0;
    Tcl_InitHashTable(&keyCount->counts, TCL_STRING_KEYS);
    Quz_PtrVectorPushBack(relvar->keyCounts, keyCount);
    Quz_PtrVectorPushBack(constraint->keyCounts, keyCount);
    return keyCount;
}

// Frees a key count; taking it off its relvar's list is the caller's.
void
Quz_KeyCountDelete(Quz_KeyCount *keyCount)
{
    Tcl_DeleteHashTable(&keyCount->counts);
    Quz_IntVectorDelete(keyCount->positions);
    if (keyCount->referredPositions != nullptr) {
        Quz_IntVectorDelete(keyCount->referredPositions);
    }
    Quz_Free(keyCount);
}

// The number of tuples that carry `key`, building the counts first when
// they are not.
int
Quz_KeyCountOf(Quz_KeyCount *keyCount, const char *key)
{
    if (!keyCount->built) {
        Quz_Relation *relation = Quz_RelvarRelation(keyCount->relvar);
        keyCount->built = 1;
        for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
            Quz_KeyCountNote(keyCount, *t, 1);
        }
    }
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&keyCount->counts, key);
    return entry == nullptr ? 0 : static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry)));
}

void
Quz_KeyCountNote(Quz_KeyCount *keyCount, Quz_Tuple *tuple, int delta)
{
    if (!keyCount->built) {
        return;
    }
    Tcl_DString key;
    int isNew;
    Tcl_HashEntry *entry =
        Tcl_CreateHashEntry(&keyCount->counts, Quz_ConstraintTupleKey(tuple, keyCount->positions, &key), &isNew);
    Tcl_DStringFree(&key);
    intptr_t count = isNew ? 0 : reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry));
    count += delta;
    assert(count >= 0);
    if (count == 0) {
        Tcl_DeleteHashEntry(entry);
    } else {
        Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(count));
    }
}

// Forgets the counts; they are built again when next needed.
void
Quz_KeyCountReset(Quz_KeyCount *keyCount)
{
    if (keyCount->built) {
        Tcl_DeleteHashTable(&keyCount->counts);
        Tcl_InitHashTable(&keyCount->counts, TCL_STRING_KEYS);
        keyCount->built = 0;
    }
}

// Marks.

void
Quz_ConstraintChecksInit(Quz_Constraint *constraint, const Quz_ConstraintRelvarList &relvars)
{
    constraint->checkCount = static_cast<int>(relvars.size());
    constraint->checks = Quz_AllocArray<Quz_ConstraintCheck>(relvars.size());
    for (size_t i = 0; i < relvars.size(); ++i) {
        constraint->checks[i].relvar = relvars[i];
    }
    Quz_ConstraintChecked(constraint);
}

void
Quz_ConstraintChecked(Quz_Constraint *constraint)
{
    for (int i = 0; i < constraint->checkCount; ++i) {
        Quz_ConstraintCheck &check = constraint->checks[i];
        check.serial = check.relvar->changeSerial;
        check.rollbacks = check.relvar->rollbacks;
    }
}

// Quz_ConstraintCheckedSerial --
//     The serial after which the relvar's changes are new to the
//     constraint: those of its last check while that applies; else 0, for
//     every logged change of each of its relvars, which leads from the last
//     committed state, in which every constraint held.
Tcl_WideInt
Quz_ConstraintCheckedSerial(Quz_Constraint *constraint, Quz_Relvar *relvar)
{
    if (!lastCheckApplies(constraint)) {
        return 0;
    }
    for (int i = 0; i < constraint->checkCount; ++i) {
        const Quz_ConstraintCheck &check = constraint->checks[i];
        if (check.relvar == relvar) {
            return check.serial;
        }
    }
    return 0;
}

// Keys of changed tuples.

const char *
Quz_ConstraintTupleKey(Quz_Tuple *tuple, Quz_IntVector *positions, Tcl_DString *key)
{
    return Quz_RelationGetIdKey(tuple, positions, nullptr, key);
}

int
Quz_ReferredIdentifier(Quz_Relation *relation, Quz_IntVector *idPositions)
{
    int id = Quz_RelationHeadingFindIdentifier(relation->heading, idPositions);
    assert(id >= 0);
    return id;
}

bool
Quz_ReferredHasKey(Quz_Relation *relation, int id, const Quz_KeyOf &key)
{
    return Quz_RelationFindReferenceSlot(relation, id, key.tuple, key.positions) >= 0;
}

void
Quz_ConstraintKeySet::add(Quz_Tuple *tuple, Quz_IntVector *positions)
{
    Tcl_DString key;
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&table_, Quz_ConstraintTupleKey(tuple, positions, &key), &isNew);
    Tcl_DStringFree(&key);
    if (isNew) {
        Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(keys_.size())));
        keys_.push_back(Quz_KeyOf{tuple, positions});
    }
}

bool
Quz_ConstraintCollectKeys(Quz_Constraint *constraint, Quz_Relvar *relvar, Quz_IntVector *positions,
                          Quz_ConstraintKeySet &keys)
{
    return Quz_ConstraintForEachChangedTuple(constraint, relvar,
                                             [&](Quz_Tuple *tuple) { keys.add(tuple, positions); });
}

bool
Quz_ReferenceHolds(Quz_ConstraintKeySet &keys, Quz_Relation *referredTo, Quz_KeyCount *counts, int cond, int mult,
                   int refCond)
{
    bool countsMatter = !(cond && mult);
    int id = Quz_ReferredIdentifier(referredTo, counts->referredPositions);
    return keys.all([&](const char *text, const Quz_KeyOf &key) {
        if (Quz_ReferredHasKey(referredTo, id, key)) {
            return !countsMatter || countAllowed(Quz_KeyCountOf(counts, text), cond, mult);
        }
        return refCond || Quz_KeyCountOf(counts, text) == 0;
    });
}
