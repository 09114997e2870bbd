// quz_relvarconstraint.cpp --
//
//     Constraint records and their evaluation. The full evaluation joins the
//     current values of the relvars that a constraint binds and words every
//     violation it finds; a transaction end calls it only when the
//     incremental check, which looks at the keys of the changed tuples
//     alone, finds that the constraint may no longer hold, so the texts are
//     those of the full evaluation while the common case costs in
//     proportion to the changes.

#include "quz_relvarconstraint.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quz_memory.h"
#include "quz_relationobj.h"
#include "quz_tupleobj.h"

const char *const condMultStrings[2][2] = {{"1", "+"}, {"?", "*"}};

namespace {

template <typename T>
using Vec = std::vector<T, Quz_StdAllocator<T>>;

// Records.

Quz_Constraint *
Quz_ConstraintNew(const char *name, Quz_ConstraintType type)
{
    Quz_Constraint *constraint = static_cast<Quz_Constraint *>(Quz_AllocZero(sizeof(Quz_Constraint)));
    constraint->type = type;
    size_t length = std::strlen(name) + 1;
    constraint->name = static_cast<char *>(Quz_Alloc(length));
    std::memcpy(constraint->name, name, length);
    return constraint;
}

[[noreturn]] void
unknownType(const char *function, int type)
{
    Tcl_Panic("%sunknown constraint type, %d", function, type);
    abort();
}

} // namespace

// Quz_ConstraintRelvars --
//     The relvars that a constraint names, once per mention, in link order;
//     for a constraint whose creation failed half-way, those set so far.
Quz_ConstraintRelvarList
Quz_ConstraintRelvars(Quz_Constraint *constraint)
{
    Quz_ConstraintRelvarList relvars;
    switch (constraint->type) {
    case ConstraintAssociation:
        relvars = {constraint->association->referringRelvar, constraint->association->referredToRelvar};
        break;
    case ConstraintPartition: {
        Quz_PartitionConstraint *partition = constraint->partition;
        relvars.push_back(partition->supersetRelvar);
        for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(partition->subsetReferences);
             s != Quz_PtrVectorEnd(partition->subsetReferences); ++s) {
            relvars.push_back(static_cast<Quz_SubsetReference *>(*s)->subsetRelvar);
        }
        break;
    }
    case ConstraintCorrelation: {
        Quz_CorrelationConstraint *correlation = constraint->correlation;
        relvars = {correlation->aRefToRelvar, correlation->bRefToRelvar, correlation->referringRelvar};
        break;
    }
    default:
        unknownType("Quz_ConstraintRelvars: ", constraint->type);
    }
    relvars.erase(std::remove(relvars.begin(), relvars.end(), nullptr), relvars.end());
    return relvars;
}

namespace {

// The key counts that a constraint keeps.
Vec<Quz_KeyCount *>
keyCounts(Quz_Constraint *constraint)
{
    Vec<Quz_KeyCount *> counts;
    switch (constraint->type) {
    case ConstraintAssociation:
        counts = {constraint->association->referringCounts};
        break;
    case ConstraintPartition: {
        Quz_PtrVector *subsets = constraint->partition->subsetReferences;
        for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
            counts.push_back(static_cast<Quz_SubsetReference *>(*s)->subsetCounts);
        }
        break;
    }
    case ConstraintCorrelation:
        counts = {constraint->correlation->aCounts, constraint->correlation->bCounts,
                  constraint->correlation->pairCounts};
        break;
    default:
        unknownType("keyCounts: ", constraint->type);
    }
    counts.erase(std::remove(counts.begin(), counts.end(), nullptr), counts.end());
    return counts;
}

// The counts of the referring side of `map`, or, without a map, of the
// keys at `positions`.
Quz_KeyCount *
keyCountNew(Quz_Relvar *relvar, Quz_JoinMap *map, Quz_IntVector *positions = nullptr)
{
    Quz_KeyCount *keyCount = static_cast<Quz_KeyCount *>(Quz_Alloc(sizeof(Quz_KeyCount)));
    keyCount->relvar = relvar;
    keyCount->positions = map != nullptr ? Quz_JoinMapGetAttr(map, 0) : positions;
    keyCount->referredPositions = map != nullptr ? Quz_JoinMapGetAttr(map, 1) : nullptr;
    keyCount->built = 0;
    Tcl_InitHashTable(&keyCount->counts, TCL_STRING_KEYS);
    Quz_PtrVectorPushBack(relvar->keyCounts, keyCount);
    return keyCount;
}

void
keyCountDelete(Quz_KeyCount *keyCount)
{
    Tcl_DeleteHashTable(&keyCount->counts);
    Quz_IntVectorDelete(keyCount->positions);
    if (keyCount->referredPositions != nullptr) {
        Quz_IntVectorDelete(keyCount->referredPositions);
    }
    Quz_Free(keyCount);
}

void
deleteMap(Quz_JoinMap *map)
{
    if (map != nullptr) {
        Quz_JoinMapDelete(map);
    }
}

void
relvarConstraintCleanup(Quz_Constraint *constraint)
{
    for (Quz_KeyCount *keyCount : keyCounts(constraint)) {
        keyCountDelete(keyCount);
    }
    switch (constraint->type) {
    case ConstraintAssociation:
        deleteMap(constraint->association->referenceMap);
        Quz_Free(constraint->association);
        break;
    case ConstraintPartition: {
        Quz_PtrVector *subsets = constraint->partition->subsetReferences;
        for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
            deleteMap(static_cast<Quz_SubsetReference *>(*s)->referenceMap);
            Quz_Free(*s);
        }
        Quz_PtrVectorDelete(subsets);
        Quz_Free(constraint->partition);
        break;
    }
    case ConstraintCorrelation:
        deleteMap(constraint->correlation->aReferenceMap);
        deleteMap(constraint->correlation->bReferenceMap);
        Quz_Free(constraint->correlation);
        break;
    default:
        unknownType("relvarConstraintCleanup: ", constraint->type);
    }
    if (constraint->checks != nullptr) {
        Quz_Free(constraint->checks);
    }
    Quz_Free(constraint->name);
    Quz_Free(constraint);
}

void
removeOne(Quz_PtrVector *vector, void *value)
{
    Quz_PtrVectorIter found = Quz_PtrVectorFind(vector, value);
    if (found != Quz_PtrVectorEnd(vector)) {
        Quz_PtrVectorErase(vector, found, found + 1);
    }
}

Quz_Constraint *
registerConstraint(Quz_Constraint *constraint, Quz_RelvarInfo *info)
{
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&info->constraints, constraint->name, &isNew);
    if (!isNew) {
        relvarConstraintCleanup(constraint);
        return nullptr;
    }
    Tcl_SetHashValue(entry, constraint);
    return constraint;
}

// Key counts.

const char *
tupleKey(Quz_Tuple *tuple, Quz_IntVector *positions, Tcl_DString *key)
{
    return Quz_RelationGetIdKey(tuple, positions, nullptr, key);
}

// The relvar's relation, read back from its text when a script turned the
// value object into another type; null when it cannot be.
Quz_Relation *
currentRelation(Quz_Relvar *relvar)
{
    if (Tcl_ConvertToType(nullptr, relvar->relObj, &Quz_RelationObjType) != TCL_OK) {
        return nullptr;
    }
    return Quz_RelvarRelation(relvar);
}

int
keyCountOf(Quz_KeyCount *keyCount, const char *key)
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

// A key as a tuple's values at some of its positions: a tuple of a
// referring relvar at its referring attributes, or one of a referred-to
// relvar at its identifier.
struct KeyOf {
    Quz_Tuple *tuple;
    Quz_IntVector *positions;
};

// The identifier of `relation` at `idPositions`, which are one.
int
identifierAt(Quz_Relation *relation, Quz_IntVector *idPositions)
{
    int id = Quz_RelationHeadingFindIdentifier(relation->heading, idPositions);
    assert(id >= 0);
    return id;
}

// Whether a tuple of `relation` has the values of `key` at identifier `id`.
bool
hasKey(Quz_Relation *relation, int id, const KeyOf &key)
{
    return Quz_RelationFindTupleReference(relation, id, key.tuple, key.positions) >= 0;
}

// Keys as a set, each once, with the first tuple that carried it.
class KeySet {
public:
    KeySet() { Tcl_InitHashTable(&table_, TCL_STRING_KEYS); }
    ~KeySet() { Tcl_DeleteHashTable(&table_); }
    KeySet(const KeySet &) = delete;
    KeySet &operator=(const KeySet &) = delete;

    void
    add(Quz_Tuple *tuple, Quz_IntVector *positions)
    {
        Tcl_DString key;
        int isNew;
        Tcl_HashEntry *entry = Tcl_CreateHashEntry(&table_, tupleKey(tuple, positions, &key), &isNew);
        Tcl_DStringFree(&key);
        if (isNew) {
            Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(keys_.size())));
            keys_.push_back(KeyOf{tuple, positions});
        }
    }

    // Calls check(key text, key) for each key until one returns false.
    template <typename Check>
    bool
    all(Check check)
    {
        Tcl_HashSearch search;
        for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&table_, &search); e != nullptr; e = Tcl_NextHashEntry(&search)) {
            const KeyOf &key = keys_[static_cast<size_t>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(e)))];
            if (!check(static_cast<const char *>(Tcl_GetHashKey(&table_, e)), key)) {
                return false;
            }
        }
        return true;
    }

private:
    Tcl_HashTable table_;
    Vec<KeyOf> keys_;
};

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

// The serial after which the relvar's changes are new to the constraint:
// those of its last check while that applies; else 0, for every logged
// change of each of its relvars, which leads from the last committed
// state, in which every constraint held.
Tcl_WideInt
checkedSerial(Quz_Constraint *constraint, Quz_Relvar *relvar)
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

// Calls f(tuple) for every tuple that the relvar's open logs inserted or
// removed since the constraint's last check. The logs, innermost last,
// hold the changes since the last commit in the order they were made.
// Results: false, having called nothing, when one replaced the value.
template <typename F>
bool
forEachChangedTuple(Quz_Constraint *constraint, Quz_Relvar *relvar, F f)
{
    Tcl_WideInt since = checkedSerial(constraint, relvar);
    // Walks the changes since, newest first; false when `visit` is.
    auto walk = [&](auto visit) {
        Quz_PtrVector *logs = relvar->savedValues;
        for (int l = Quz_PtrVectorSize(logs) - 1; l >= 0; --l) {
            Quz_RelvarLog *log = static_cast<Quz_RelvarLog *>(Quz_PtrVectorFetch(logs, l));
            for (int i = log->count - 1; i >= 0; --i) {
                if (log->changes[i].serial <= since) {
                    return true;
                }
                if (!visit(log->changes[i])) {
                    return false;
                }
            }
        }
        return true;
    };
    if (!walk([](const Quz_RelvarChange &change) { return change.kind != RELVAR_REPLACE; })) {
        return false;
    }
    walk([&](const Quz_RelvarChange &change) {
        for (Quz_Tuple *tuple : {change.oldTuple, change.newTuple}) {
            if (tuple != nullptr) {
                f(tuple);
            }
        }
        return true;
    });
    return true;
}

bool
collectKeys(Quz_Constraint *constraint, Quz_Relvar *relvar, Quz_IntVector *positions, KeySet &keys)
{
    return forEachChangedTuple(constraint, relvar, [&](Quz_Tuple *tuple) { keys.add(tuple, positions); });
}

bool
countAllowed(int count, int cond, int mult)
{
    return count == 1 || (count == 0 && cond) || (count > 1 && mult);
}

// Whether the keys of one reference, changed on either side, still obey
// it: a referred-to tuple of key k has, among the referring tuples,
// `count` partners within (cond, mult); a referring key with no
// referred-to tuple is allowed only when refCond is set.
bool
referenceHolds(KeySet &keys, Quz_Relation *referredTo, Quz_KeyCount *counts, int cond, int mult, int refCond)
{
    bool countsMatter = !(cond && mult);
    int id = identifierAt(referredTo, counts->referredPositions);
    return keys.all([&](const char *text, const KeyOf &key) {
        if (hasKey(referredTo, id, key)) {
            return !countsMatter || countAllowed(keyCountOf(counts, text), cond, mult);
        }
        return refCond || keyCountOf(counts, text) == 0;
    });
}

// The first relvar of the constraint whose value cannot be read as a
// relation, or null when all can.
Quz_Relvar *
unreadableRelvar(Quz_Constraint *constraint)
{
    for (int i = 0; i < constraint->checkCount; ++i) {
        if (currentRelation(constraint->checks[i].relvar) == nullptr) {
            return constraint->checks[i].relvar;
        }
    }
    return nullptr;
}

bool
associationHolds(Quz_Constraint *constraint)
{
    Quz_AssociationConstraint *a = constraint->association;
    KeySet keys;
    if (!collectKeys(constraint, a->referringRelvar, a->referringCounts->positions, keys) ||
        !collectKeys(constraint, a->referredToRelvar, a->referringCounts->referredPositions, keys)) {
        return false;
    }
    return referenceHolds(keys, Quz_RelvarRelation(a->referredToRelvar), a->referringCounts, a->referringCond,
                          a->referringMult, a->referredToCond);
}

bool
partitionHolds(Quz_Constraint *constraint)
{
    Quz_PartitionConstraint *p = constraint->partition;
    Quz_PtrVector *subsets = p->subsetReferences;
    Quz_SubsetReference *first = static_cast<Quz_SubsetReference *>(Quz_PtrVectorFront(subsets));
    Quz_IntVector *idPositions = first->subsetCounts->referredPositions;
    KeySet keys;
    if (!collectKeys(constraint, p->supersetRelvar, idPositions, keys)) {
        return false;
    }
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
        Quz_KeyCount *counts = static_cast<Quz_SubsetReference *>(*s)->subsetCounts;
        if (!collectKeys(constraint, counts->relvar, counts->positions, keys)) {
            return false;
        }
    }
    Quz_Relation *superset = Quz_RelvarRelation(p->supersetRelvar);
    int id = identifierAt(superset, idPositions);
    return keys.all([&](const char *text, const KeyOf &key) {
        int total = 0;
        for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
            total += keyCountOf(static_cast<Quz_SubsetReference *>(*s)->subsetCounts, text);
        }
        return hasKey(superset, id, key) ? total == 1 : total == 0;
    });
}

// Whether the correlation tuples still refer to every combination of the
// two relvars' tuples, as far as the changes can have broken it: a removed
// correlation tuple may have been the last of its combination, and a new
// tuple of either relvar needs one for each tuple of the other.
bool
stillComplete(Quz_Constraint *constraint)
{
    Quz_CorrelationConstraint *c = constraint->correlation;
    Quz_IntVector *aId = c->aCounts->referredPositions;
    Quz_IntVector *bId = c->bCounts->referredPositions;
    Quz_Relation *a = Quz_RelvarRelation(c->aRefToRelvar);
    Quz_Relation *b = Quz_RelvarRelation(c->bRefToRelvar);
    int aIndex = identifierAt(a, aId);
    int bIndex = identifierAt(b, bId);
    bool complete = true;
    auto combined = [&](Quz_Tuple *aTuple, Quz_IntVector *aPos, Quz_Tuple *bTuple, Quz_IntVector *bPos) {
        Tcl_DString aKey, bKey;
        tupleKey(aTuple, aPos, &aKey);
        tupleKey(bTuple, bPos, &bKey);
        bool found = !hasKey(a, aIndex, KeyOf{aTuple, aPos}) || !hasKey(b, bIndex, KeyOf{bTuple, bPos});
        if (!found) {
            Tcl_DStringAppend(&aKey, Tcl_DStringValue(&bKey), Tcl_DStringLength(&bKey));
            found = keyCountOf(c->pairCounts, Tcl_DStringValue(&aKey)) > 0;
        }
        Tcl_DStringFree(&aKey);
        Tcl_DStringFree(&bKey);
        complete = complete && found;
    };
    bool known = forEachChangedTuple(constraint, c->referringRelvar, [&](Quz_Tuple *t) {
        combined(t, c->aCounts->positions, t, c->bCounts->positions);
    });
    known = known && forEachChangedTuple(constraint, c->aRefToRelvar, [&](Quz_Tuple *t) {
        for (Quz_RelationIter u = Quz_RelationBegin(b); complete && u != Quz_RelationEnd(b); ++u) {
            combined(t, aId, *u, bId);
        }
    });
    known = known && forEachChangedTuple(constraint, c->bRefToRelvar, [&](Quz_Tuple *t) {
        for (Quz_RelationIter u = Quz_RelationBegin(a); complete && u != Quz_RelationEnd(a); ++u) {
            combined(*u, aId, t, bId);
        }
    });
    return known && complete;
}

bool
correlationHolds(Quz_Constraint *constraint)
{
    Quz_CorrelationConstraint *c = constraint->correlation;
    KeySet aKeys, bKeys;
    if (!collectKeys(constraint, c->referringRelvar, c->aCounts->positions, aKeys) ||
        !collectKeys(constraint, c->aRefToRelvar, c->aCounts->referredPositions, aKeys) ||
        !collectKeys(constraint, c->referringRelvar, c->bCounts->positions, bKeys) ||
        !collectKeys(constraint, c->bRefToRelvar, c->bCounts->referredPositions, bKeys)) {
        return false;
    }
    return referenceHolds(aKeys, Quz_RelvarRelation(c->aRefToRelvar), c->aCounts, c->aCond, c->aMult, 0) &&
           referenceHolds(bKeys, Quz_RelvarRelation(c->bRefToRelvar), c->bCounts, c->bCond, c->bMult, 0) &&
           (!c->complete || stillComplete(constraint));
}

bool
holdsAfterChanges(Quz_Constraint *constraint)
{
    switch (constraint->type) {
    case ConstraintAssociation:
        return associationHolds(constraint);
    case ConstraintPartition:
        return partitionHolds(constraint);
    case ConstraintCorrelation:
        return correlationHolds(constraint);
    default:
        unknownType("Quz_RelvarConstraintHoldsAfterChanges: ", constraint->type);
    }
}

// Full evaluation.

void
appendSpec(Tcl_DString *msg, int cond, int mult)
{
    Tcl_DStringAppend(msg, condMultStrings[cond][mult], -1);
}

void
relvarConstraintErrorMsg(Tcl_DString *msg, const char *relvarName, Quz_Relation *relation,
                         Quz_IntVector *positions, const char *text)
{
    Tcl_DStringAppend(msg, ", in relvar ", -1);
    Tcl_DStringAppend(msg, relvarName, -1);
    Tcl_DStringAppend(msg, "\n", 1);
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(positions); p != Quz_IntVectorEnd(positions); ++p) {
        char *value = Quz_TupleValueStringOf(Quz_RelationTupleAt(relation, *p));
        Tcl_DStringAppend(msg, "tuple ", -1);
        Tcl_DStringAppend(msg, value != nullptr ? value : "(too long to show)", -1);
        Tcl_DStringAppend(msg, " ", 1);
        Tcl_DStringAppend(msg, text, -1);
        Tcl_DStringAppend(msg, "\n", 1);
        if (value != nullptr) {
            Tcl_Free(value);
        }
    }
}

void
appendAssocHeader(Tcl_DString *msg, const char *name, Quz_AssociationConstraint *a)
{
    Tcl_DStringAppend(msg, "for association ", -1);
    Tcl_DStringAppend(msg, name, -1);
    Tcl_DStringAppend(msg, "(", 1);
    Tcl_DStringAppend(msg, a->referringRelvar->name, -1);
    Tcl_DStringAppend(msg, " [", 2);
    appendSpec(msg, a->referringCond, a->referringMult);
    Tcl_DStringAppend(msg, "] ==> [", -1);
    appendSpec(msg, a->referredToCond, a->referredToMult);
    Tcl_DStringAppend(msg, "] ", 2);
    Tcl_DStringAppend(msg, a->referredToRelvar->name, -1);
    Tcl_DStringAppend(msg, ")", 1);
}

void
appendPartitionHeader(Tcl_DString *msg, const char *name, Quz_PartitionConstraint *p)
{
    Tcl_DStringAppend(msg, "for partition ", -1);
    Tcl_DStringAppend(msg, name, -1);
    Tcl_DStringAppend(msg, "(", 1);
    Tcl_DStringAppend(msg, p->supersetRelvar->name, -1);
    Tcl_DStringAppend(msg, " is partitioned [", -1);
    Quz_PtrVector *subsets = p->subsetReferences;
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
        Tcl_DStringAppend(msg, static_cast<Quz_SubsetReference *>(*s)->subsetRelvar->name, -1);
        Tcl_DStringAppend(msg, " | ", 3);
    }
    Tcl_DStringSetLength(msg, Tcl_DStringLength(msg) - 3);
    Tcl_DStringAppend(msg, "])", 2);
}

void
relvarCorrelationConstraintToString(const char *name, Quz_CorrelationConstraint *c, Tcl_DString *msg)
{
    Tcl_DStringAppend(msg, name, -1);
    Tcl_DStringAppend(msg, "(", 1);
    Tcl_DStringAppend(msg, c->aRefToRelvar->name, -1);
    Tcl_DStringAppend(msg, " <== [", -1);
    appendSpec(msg, c->aCond, c->aMult);
    Tcl_DStringAppend(msg, "] ", 2);
    Tcl_DStringAppend(msg, c->referringRelvar->name, -1);
    if (c->complete) {
        Tcl_DStringAppend(msg, " (Complete)", -1);
    }
    Tcl_DStringAppend(msg, " [", 2);
    appendSpec(msg, c->bCond, c->bMult);
    Tcl_DStringAppend(msg, "] ==> ", -1);
    Tcl_DStringAppend(msg, c->bRefToRelvar->name, -1);
    Tcl_DStringAppend(msg, ")", 1);
}

// Writes one report: the header of the constraint's kind and one line per
// position; nothing at all for no positions.
template <typename Header>
void
report(Tcl_DString *msg, Header header, Quz_Relvar *relvar, Quz_IntVector *positions, const char *text)
{
    if (Quz_IntVectorEmpty(positions)) {
        return;
    }
    header(msg);
    relvarConstraintErrorMsg(msg, relvar->name, Quz_RelvarRelation(relvar), positions, text);
}

int
relvarEvalAssocTupleCounts(Quz_IntVector *counts, int mult, int cond, Quz_IntVector *multiple, Quz_IntVector *none)
{
    for (int p = 0; p < Quz_IntVectorSize(counts); ++p) {
        int count = Quz_IntVectorFetch(counts, p);
        if (count > 1 && !mult) {
            Quz_IntVectorPushBack(multiple, p);
        } else if (count == 0 && !cond) {
            Quz_IntVectorPushBack(none, p);
        }
    }
    return Quz_IntVectorEmpty(multiple) && Quz_IntVectorEmpty(none);
}

// The wording of the two ways in which one side of a reference fails.
struct SideTexts {
    const char *multiple;
    const char *none;
};
constexpr SideTexts referredToTexts{"is referenced by multiple tuples", "is not referenced by any tuple"};
constexpr SideTexts referringTexts{"references multiple tuples", "references no tuple"};

// Checks the partner counts of one side (column) of the map's tuple pairs
// against (cond, mult) and reports the tuples of `relvar` that fail.
template <typename Header>
int
checkSide(Tcl_DString *msg, Header header, Quz_JoinMap *map, int column, Quz_Relvar *relvar, int cond, int mult,
          const SideTexts &texts)
{
    Quz_IntVectorOwner counts(Quz_IntVectorNew(Quz_RelationCardinality(Quz_RelvarRelation(relvar)), 0));
    Quz_JoinMapTupleCounts(map, column, counts.v);
    Quz_IntVectorOwner multiple(Quz_IntVectorNewEmpty(0)), none(Quz_IntVectorNewEmpty(0));
    if (relvarEvalAssocTupleCounts(counts.v, mult, cond, multiple.v, none.v)) {
        return 1;
    }
    report(msg, header, relvar, multiple.v, texts.multiple);
    report(msg, header, relvar, none.v, texts.none);
    return 0;
}

// Fills the map's tuple pairs; its attribute pairs stay sorted by the
// referred-to side, which the join may have reordered.
void
findReferences(Quz_Relvar *referring, Quz_Relvar *referredTo, Quz_JoinMap *map)
{
    Quz_RelationFindJoinTuples(Quz_RelvarRelation(referring), Quz_RelvarRelation(referredTo), map);
    Quz_JoinMapSortAttr(map, 1);
}

int
evalAssociation(Quz_Constraint *constraint, Tcl_DString *msg)
{
    Quz_AssociationConstraint *a = constraint->association;
    auto header = [&](Tcl_DString *m) { appendAssocHeader(m, constraint->name, a); };
    findReferences(a->referringRelvar, a->referredToRelvar, a->referenceMap);
    int holds = checkSide(msg, header, a->referenceMap, 1, a->referredToRelvar, a->referringCond, a->referringMult,
                          referredToTexts);
    holds &= checkSide(msg, header, a->referenceMap, 0, a->referringRelvar, a->referredToCond, a->referredToMult,
                       referringTexts);
    Quz_JoinMapTupleEmpty(a->referenceMap);
    return holds;
}

int
evalPartition(Quz_Constraint *constraint, Tcl_DString *msg)
{
    Quz_PartitionConstraint *p = constraint->partition;
    auto header = [&](Tcl_DString *m) { appendPartitionHeader(m, constraint->name, p); };
    Quz_IntVectorOwner counts(Quz_IntVectorNew(Quz_RelationCardinality(Quz_RelvarRelation(p->supersetRelvar)), 0));
    int holds = 1;
    Quz_PtrVector *subsets = p->subsetReferences;
    for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
        Quz_SubsetReference *subset = static_cast<Quz_SubsetReference *>(*s);
        int cardinality = Quz_RelationCardinality(Quz_RelvarRelation(subset->subsetRelvar));
        findReferences(subset->subsetRelvar, p->supersetRelvar, subset->referenceMap);
        if (Quz_JoinMapTupleCounts(subset->referenceMap, 1, counts.v) != cardinality) {
            Quz_IntVectorOwner unmatched(Quz_JoinMapTupleMap(subset->referenceMap, 0, cardinality));
            Quz_IntVectorOwner positions(Quz_IntVectorNewEmpty(0));
            for (int i = 0; i < cardinality; ++i) {
                if (Quz_IntVectorFetch(unmatched.v, i) == 1) {
                    Quz_IntVectorPushBack(positions.v, i);
                }
            }
            report(msg, header, subset->subsetRelvar, positions.v, referringTexts.none);
            holds = 0;
        }
        Quz_JoinMapTupleEmpty(subset->referenceMap);
    }
    Quz_IntVectorOwner multiple(Quz_IntVectorNewEmpty(0)), none(Quz_IntVectorNewEmpty(0));
    if (!relvarEvalAssocTupleCounts(counts.v, 0, 0, multiple.v, none.v)) {
        report(msg, header, p->supersetRelvar, multiple.v, "is referred to by multiple tuples");
        report(msg, header, p->supersetRelvar, none.v, "is not referred to by any tuple");
        holds = 0;
    }
    return holds;
}

// The referred-to position of every correlation tuple in the map's tuple
// pairs, -1 for none.
Vec<int>
partnerOf(Quz_JoinMap *map, int cardinality)
{
    Vec<int> partner(static_cast<size_t>(cardinality), -1);
    for (Quz_JoinMapIter e = Quz_JoinMapTupleBegin(map); e != Quz_JoinMapTupleEnd(map); ++e) {
        partner[static_cast<size_t>(e->m[0])] = e->m[1];
    }
    return partner;
}

// Whether the correlation tuples refer to every combination of a tuple of
// the first relvar and one of the second.
bool
formsCompleteCorrelation(const Vec<int> &aPartner, const Vec<int> &bPartner, int aCount, int bCount)
{
    Vec<int64_t> combinations;
    for (size_t c = 0; c < aPartner.size(); ++c) {
        if (aPartner[c] >= 0 && bPartner[c] >= 0) {
            combinations.push_back(static_cast<int64_t>(aPartner[c]) * bCount + bPartner[c]);
        }
    }
    std::sort(combinations.begin(), combinations.end());
    size_t distinct = static_cast<size_t>(std::unique(combinations.begin(), combinations.end()) - combinations.begin());
    return static_cast<int64_t>(distinct) == static_cast<int64_t>(aCount) * bCount;
}

int
evalCorrelation(Quz_Constraint *constraint, Tcl_DString *msg)
{
    Quz_CorrelationConstraint *c = constraint->correlation;
    auto header = [&](Tcl_DString *m) {
        Tcl_DStringAppend(m, "for correlation ", -1);
        relvarCorrelationConstraintToString(constraint->name, c, m);
    };
    int cardinality = Quz_RelationCardinality(Quz_RelvarRelation(c->referringRelvar));
    auto side = [&](Quz_Relvar *relvar, Quz_JoinMap *map, int cond, int mult, Vec<int> &partner) {
        findReferences(c->referringRelvar, relvar, map);
        int holds = checkSide(msg, header, map, 1, relvar, cond, mult, referredToTexts);
        holds &= checkSide(msg, header, map, 0, c->referringRelvar, 0, 0, referringTexts);
        partner = partnerOf(map, cardinality);
        Quz_JoinMapTupleEmpty(map);
        return holds;
    };
    Vec<int> aPartner, bPartner;
    int holds = side(c->aRefToRelvar, c->aReferenceMap, c->aCond, c->aMult, aPartner);
    holds &= side(c->bRefToRelvar, c->bReferenceMap, c->bCond, c->bMult, bPartner);
    if (c->complete &&
        !formsCompleteCorrelation(aPartner, bPartner, Quz_RelationCardinality(Quz_RelvarRelation(c->aRefToRelvar)),
                                  Quz_RelationCardinality(Quz_RelvarRelation(c->bRefToRelvar)))) {
        Tcl_DStringAppend(msg, "correlation ", -1);
        relvarCorrelationConstraintToString(constraint->name, c, msg);
        Tcl_DStringAppend(msg, " does not form a complete correlation", -1);
        holds = 0;
    }
    return holds;
}

#ifndef NDEBUG
// The full evaluation's verdict on a constraint that the check from the
// changes found to hold: a disagreement is a fault of that check.
void
confirmHolds(Quz_Constraint *constraint)
{
    Tcl_DString msg;
    Tcl_DStringInit(&msg);
    if (!Quz_RelvarConstraintEval(constraint, &msg)) {
        Tcl_Panic("Quz_RelvarConstraintHoldsAfterChanges: constraint \"%s\" holds by its changes, but its full "
                  "evaluation finds:\n%s",
                  constraint->name, Tcl_DStringValue(&msg));
    }
    Tcl_DStringFree(&msg);
}
#endif

} // namespace

// Records.

Quz_Constraint *
Quz_ConstraintNewAssociation(const char *name)
{
    Quz_Constraint *constraint = Quz_ConstraintNew(name, ConstraintAssociation);
    constraint->association =
        static_cast<Quz_AssociationConstraint *>(Quz_AllocZero(sizeof(Quz_AssociationConstraint)));
    return constraint;
}

Quz_Constraint *
Quz_ConstraintNewPartition(const char *name)
{
    Quz_Constraint *constraint = Quz_ConstraintNew(name, ConstraintPartition);
    constraint->partition = static_cast<Quz_PartitionConstraint *>(Quz_AllocZero(sizeof(Quz_PartitionConstraint)));
    constraint->partition->subsetReferences = Quz_PtrVectorNew(2);
    return constraint;
}

Quz_Constraint *
Quz_ConstraintNewCorrelation(const char *name)
{
    Quz_Constraint *constraint = Quz_ConstraintNew(name, ConstraintCorrelation);
    constraint->correlation =
        static_cast<Quz_CorrelationConstraint *>(Quz_AllocZero(sizeof(Quz_CorrelationConstraint)));
    return constraint;
}

Quz_Constraint *
Quz_ConstraintAssocCreate(const char *name, Quz_RelvarInfo *info)
{
    return registerConstraint(Quz_ConstraintNewAssociation(name), info);
}

Quz_Constraint *
Quz_ConstraintPartitionCreate(const char *name, Quz_RelvarInfo *info)
{
    return registerConstraint(Quz_ConstraintNewPartition(name), info);
}

Quz_Constraint *
Quz_ConstraintCorrelationCreate(const char *name, Quz_RelvarInfo *info)
{
    return registerConstraint(Quz_ConstraintNewCorrelation(name), info);
}

Quz_Constraint *
Quz_ConstraintFindByName(const char *name, Quz_RelvarInfo *info)
{
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->constraints, name);
    return entry == nullptr ? nullptr : static_cast<Quz_Constraint *>(Tcl_GetHashValue(entry));
}

void
Quz_ConstraintLink(Quz_Constraint *constraint, Quz_Relvar *relvar)
{
    Quz_PtrVectorPushBack(relvar->constraints, constraint);
}

// Quz_ConstraintPrepare --
//     Makes the key counts of a constraint whose maps are complete: each
//     referring side counted by its referring attributes, in the order of
//     the referred-to identifier, so that its keys are those of the
//     referred-to relvar's identifier index.
void
Quz_ConstraintPrepare(Quz_Constraint *constraint)
{
    Quz_ConstraintRelvarList relvars = Quz_ConstraintRelvars(constraint);
    constraint->checkCount = static_cast<int>(relvars.size());
    constraint->checks = Quz_AllocArray<Quz_ConstraintCheck>(relvars.size());
    for (size_t i = 0; i < relvars.size(); ++i) {
        constraint->checks[i].relvar = relvars[i];
    }
    Quz_ConstraintChecked(constraint);
    switch (constraint->type) {
    case ConstraintAssociation: {
        Quz_AssociationConstraint *a = constraint->association;
        a->referringCounts = keyCountNew(a->referringRelvar, a->referenceMap);
        break;
    }
    case ConstraintPartition: {
        Quz_PtrVector *subsets = constraint->partition->subsetReferences;
        for (Quz_PtrVectorIter s = Quz_PtrVectorBegin(subsets); s != Quz_PtrVectorEnd(subsets); ++s) {
            Quz_SubsetReference *subset = static_cast<Quz_SubsetReference *>(*s);
            subset->subsetCounts = keyCountNew(subset->subsetRelvar, subset->referenceMap);
        }
        break;
    }
    case ConstraintCorrelation: {
        Quz_CorrelationConstraint *c = constraint->correlation;
        c->aCounts = keyCountNew(c->referringRelvar, c->aReferenceMap);
        c->bCounts = keyCountNew(c->referringRelvar, c->bReferenceMap);
        if (c->complete) {
            Quz_IntVector *both = Quz_IntVectorDup(c->aCounts->positions);
            for (Quz_IntVectorIter p = Quz_IntVectorBegin(c->bCounts->positions);
                 p != Quz_IntVectorEnd(c->bCounts->positions); ++p) {
                Quz_IntVectorPushBack(both, *p);
            }
            c->pairCounts = keyCountNew(c->referringRelvar, nullptr, both);
        }
        break;
    }
    default:
        unknownType("Quz_ConstraintPrepare: ", constraint->type);
    }
}

// Quz_ConstraintDelete --
//     Unlinks the constraint from every relvar that it names, once per
//     mention, and frees it. Its table entry is the caller's.
void
Quz_ConstraintDelete(Quz_Constraint *constraint)
{
    for (Quz_Relvar *relvar : Quz_ConstraintRelvars(constraint)) {
        removeOne(relvar->constraints, constraint);
    }
    for (Quz_KeyCount *keyCount : keyCounts(constraint)) {
        removeOne(keyCount->relvar->keyCounts, keyCount);
    }
    relvarConstraintCleanup(constraint);
}

int
Quz_ConstraintDeleteByName(const char *name, Quz_RelvarInfo *info)
{
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->constraints, name);
    if (entry == nullptr) {
        return 0;
    }
    Quz_Constraint *constraint = static_cast<Quz_Constraint *>(Tcl_GetHashValue(entry));
    Tcl_DeleteHashEntry(entry);
    Quz_ConstraintDelete(constraint);
    return 1;
}

// Frees a constraint without touching relvars, which the registry's
// teardown has freed already.
void
Quz_ConstraintCleanup(Quz_Constraint *constraint)
{
    relvarConstraintCleanup(constraint);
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

// Key counts.

void
Quz_KeyCountNote(Quz_KeyCount *keyCount, Quz_Tuple *tuple, int delta)
{
    if (!keyCount->built) {
        return;
    }
    Tcl_DString key;
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&keyCount->counts, tupleKey(tuple, keyCount->positions, &key), &isNew);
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

// Evaluation.

// Quz_RelvarConstraintEval --
//     Evaluates a constraint against the current values of its relvars.
// Results:
//     1 when it holds; else 0, with its violations appended to msg.
int
Quz_RelvarConstraintEval(Quz_Constraint *constraint, Tcl_DString *msg)
{
    Quz_Relvar *unreadable = unreadableRelvar(constraint);
    if (unreadable != nullptr) {
        Tcl_DStringAppend(msg, "relvar ", -1);
        Tcl_DStringAppend(msg, unreadable->name, -1);
        Tcl_DStringAppend(msg, " no longer holds a relation\n", -1);
        return 0;
    }
    switch (constraint->type) {
    case ConstraintAssociation:
        return evalAssociation(constraint, msg);
    case ConstraintPartition:
        return evalPartition(constraint, msg);
    case ConstraintCorrelation:
        return evalCorrelation(constraint, msg);
    default:
        unknownType("", constraint->type);
    }
}

// Quz_RelvarConstraintHoldsAfterChanges --
//     Checks a constraint from the changes logged in its relvars since it
//     last held (at the latest, in their last committed values). Debug
//     builds confirm every "holds" with the full evaluation and end the
//     process through Tcl_Panic, naming the constraint, when it disagrees.
// Results:
//     true when it holds; false when it may not (a violation, or a change
//     that replaced a whole value), for the full evaluation to decide.
int
Quz_RelvarConstraintHoldsAfterChanges(Quz_Constraint *constraint)
{
    bool holds = unreadableRelvar(constraint) == nullptr && holdsAfterChanges(constraint);
#ifndef NDEBUG
    if (holds) {
        confirmHolds(constraint);
    }
#endif
    return holds;
}

// Quz_ConstraintCheckKeyCounts --
//     Recounts each key count of the constraint that is built from its
//     relvar's current relation (Quz_RelationCheckKeyCounts); a value that
//     cannot be read as a relation is not counted.
// Results:
//     Null when every count agrees, else a description of the first that
//     does not, in a buffer that the next check overwrites.
const char *
Quz_ConstraintCheckKeyCounts(Quz_Constraint *constraint)
{
    for (Quz_KeyCount *keyCount : keyCounts(constraint)) {
        Quz_Relation *relation = keyCount->built ? currentRelation(keyCount->relvar) : nullptr;
        const char *fault =
            relation == nullptr ? nullptr : Quz_RelationCheckKeyCounts(relation, keyCount->positions, &keyCount->counts);
        if (fault != nullptr) {
            return fault;
        }
    }
    return nullptr;
}
