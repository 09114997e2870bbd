// quz_constraintkeys.h --
//
//     What the kinds of constraint share for their check from the changes.
//     That check works on keys. Each constraint keeps, for every relvar side
//     that refers, a count of its tuples per referring key (a key count),
//     built when first needed and then kept up to date by every change of
//     that relvar. A changed tuple affects only the keys that it carries, so
//     the check looks at those keys alone: in the referred-to relvar's
//     identifier index, and in the key counts of the referring side.
//
//     Here are the key counts, the marks of the state in which a constraint
//     last held, the walk over the tuples that the changes since then
//     inserted or removed, the set of keys that those tuples carry, and the
//     test of one reference on such keys. Relvars tell the key counts of
//     their changes (quz_relvar), which makes this part of the relvar and
//     constraint unit that quz_relvarconstraint.h describes.

#ifndef QUZ_CONSTRAINTKEYS_H
#define QUZ_CONSTRAINTKEYS_H

#include <tcl.h>

#include <cstdint>
#include <vector>

#include "quz_joinmap.h"
#include "quz_memory.h"
#include "quz_relvar.h"
#include "quz_relvarconstraint.h"

// The tuples of one relvar counted by the key of their values at
// `positions` (encoded as identifier keys are). Registered with the relvar,
// which reports every tuple that enters or leaves it, and with the
// constraint, which owns it.
struct Quz_KeyCount {
    Quz_Relvar *relvar;
    Quz_IntVector *positions;         // owned; the key's attribute positions, in key order
    Quz_IntVector *referredPositions; // owned; the referred-to identifier of those keys, or null
    int built;                        // whether counts reflects the relvar's value
    Tcl_HashTable counts;             // key -> number of tuples (nonzero)
};

// The state of one relvar in which a constraint was last found to hold:
// after the change of that serial. A rollback of any relvar of the
// constraint since makes the marks of all of them stale.
struct Quz_ConstraintCheck {
    Quz_Relvar *relvar;
    Tcl_WideInt serial;
    int rollbacks;
};

// Key counts. Quz_KeyCountNew counts the referring side of `map` (its
// column 0, with column 1 as the referred-to identifier), or, without a
// map, the keys at `positions`, which it takes over.
Quz_KeyCount *Quz_KeyCountNew(Quz_Constraint *constraint, Quz_Relvar *relvar, Quz_JoinMap *map,
                              Quz_IntVector *positions = nullptr);
void Quz_KeyCountDelete(Quz_KeyCount *keyCount);
int Quz_KeyCountOf(Quz_KeyCount *keyCount, const char *key);
void Quz_KeyCountNote(Quz_KeyCount *keyCount, Quz_Tuple *tuple, int delta);
void Quz_KeyCountReset(Quz_KeyCount *keyCount);

// The marks: made for the relvars that a constraint names, once per
// mention, and set to the relvars' current state.
void Quz_ConstraintChecksInit(Quz_Constraint *constraint, const Quz_ConstraintRelvarList &relvars);
// Records that the constraint holds for the relvars' current values.
void Quz_ConstraintChecked(Quz_Constraint *constraint);
Tcl_WideInt Quz_ConstraintCheckedSerial(Quz_Constraint *constraint, Quz_Relvar *relvar);

// A tuple's key at `positions`, in `key` (initialised here; the caller
// frees it).
const char *Quz_ConstraintTupleKey(Quz_Tuple *tuple, Quz_IntVector *positions, Tcl_DString *key);

// A key as a tuple's values at some of its positions: a tuple of a
// referring relvar at its referring attributes, or one of a referred-to
// relvar at its identifier.
struct Quz_KeyOf {
    Quz_Tuple *tuple;
    Quz_IntVector *positions;
};

// The identifier of `relation` at `idPositions`, which are one.
int Quz_ReferredIdentifier(Quz_Relation *relation, Quz_IntVector *idPositions);
// Whether a tuple of `relation` has the values of `key` at identifier `id`.
bool Quz_ReferredHasKey(Quz_Relation *relation, int id, const Quz_KeyOf &key);

// Keys as a set, each once, with the first tuple that carried it.
class Quz_ConstraintKeySet {
public:
    Quz_ConstraintKeySet() { Tcl_InitHashTable(&table_, TCL_STRING_KEYS); }
    ~Quz_ConstraintKeySet() { Tcl_DeleteHashTable(&table_); }
    Quz_ConstraintKeySet(const Quz_ConstraintKeySet &) = delete;
    Quz_ConstraintKeySet &operator=(const Quz_ConstraintKeySet &) = delete;

    void add(Quz_Tuple *tuple, Quz_IntVector *positions);

    // Calls check(key text, key) for each key until one returns false.
    template <typename Check>
    bool
    all(Check check)
    {
        Tcl_HashSearch search;
        for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&table_, &search); e != nullptr; e = Tcl_NextHashEntry(&search)) {
            const Quz_KeyOf &key = keys_[static_cast<size_t>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(e)))];
            if (!check(static_cast<const char *>(Tcl_GetHashKey(&table_, e)), key)) {
                return false;
            }
        }
        return true;
    }

private:
    Tcl_HashTable table_;
    std::vector<Quz_KeyOf, Quz_StdAllocator<Quz_KeyOf>> keys_;
};

// Quz_ConstraintForEachChangedTuple --
//     Calls f(tuple) for every tuple that the relvar's open logs inserted
//     or removed since the constraint's last check. The logs, innermost
//     last, hold the changes since the last commit in the order they were
//     made.
// Results:
//     false, having called nothing, when one replaced the value.
template <typename F>
bool
Quz_ConstraintForEachChangedTuple(Quz_Constraint *constraint, Quz_Relvar *relvar, F f)
{
    Tcl_WideInt since = Quz_ConstraintCheckedSerial(constraint, relvar);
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

// Adds to `keys` the keys at `positions` of the relvar's changed tuples;
// false when a change replaced its value.
bool Quz_ConstraintCollectKeys(Quz_Constraint *constraint, Quz_Relvar *relvar, Quz_IntVector *positions,
                               Quz_ConstraintKeySet &keys);

// Whether the keys of one reference, changed on either side, still obey
// it: a referred-to tuple of key k has, among the referring tuples that
// `counts` counts, a number of partners within (cond, mult); a referring
// key with no referred-to tuple is allowed only when refCond is set.
bool Quz_ReferenceHolds(Quz_ConstraintKeySet &keys, Quz_Relation *referredTo, Quz_KeyCount *counts, int cond, int mult,
                        int refCond);

#endif
