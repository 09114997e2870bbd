// quz_constraintreport.h --
//
//     The words that the kinds of constraint share: the multiplicity
//     words, the lines of a violation (each kind writes its own
//     header above them), the check of one side of a reference in the full
//     evaluation, which reports the tuples that fail it, and the pieces of
//     a constraint's description for constraint info.

#ifndef QUZ_CONSTRAINTREPORT_H
#define QUZ_CONSTRAINTREPORT_H

#include <tcl.h>

#include <initializer_list>

#include "quz_joinmap.h"
#include "quz_relvar.h"
#include "quz_vector.h"

// The multiplicity words, indexed [cond][mult].
extern const char *const condMultStrings[2][2];

// Violations.

void Quz_ConstraintAppendSpec(Tcl_DString *msg, int cond, int mult);

// Appends the relvar part of a report and one line per tuple of
// `relation` at `positions`: "tuple", its value text and `text`.
void relvarConstraintErrorMsg(Tcl_DString *msg, const char *relvarName, Quz_Relation *relation,
                              Quz_IntVector *positions, const char *text);

// Checks the partner count of each tuple against (cond, mult): adds the
// positions of those with more than one partner that mult forbids to
// `multiple`, and of those with none that cond forbids to `none`.
// Results: 1 when no position was added, else 0.
int relvarEvalAssocTupleCounts(Quz_IntVector *counts, int mult, int cond, Quz_IntVector *multiple,
                               Quz_IntVector *none);

// Fills the map's tuple pairs; its attribute pairs stay sorted by the
// referred-to side, which the join may have reordered.
void Quz_ConstraintFindReferences(Quz_Relvar *referring, Quz_Relvar *referredTo, Quz_JoinMap *map);

// The wording of the two ways in which one side of a reference fails.
struct Quz_SideTexts {
    const char *multiple;
    const char *none;
};
constexpr Quz_SideTexts Quz_ReferredToTexts{"is referenced by multiple tuples", "is not referenced by any tuple"};
constexpr Quz_SideTexts Quz_ReferringTexts{"references multiple tuples", "references no tuple"};

// Quz_ConstraintCheckSide --
//     Checks the partner counts of one side (column) of the map's filled
//     tuple pairs against (cond, mult); the tuples of `relvar` that fail go
//     to report(relvar, positions, text), the multiple ones first, which
//     writes them under the constraint's header.
// Results:
//     1 when the side passes, else 0.
template <typename Report>
int
Quz_ConstraintCheckSide(Quz_JoinMap *map, int column, Quz_Relvar *relvar, int cond, int mult,
                        const Quz_SideTexts &texts, Report report)
{
    Quz_IntVectorOwner counts(Quz_IntVectorNew(Quz_RelationCardinality(Quz_RelvarRelation(relvar)), 0));
    Quz_JoinMapTupleCounts(map, column, counts.get());
    Quz_IntVectorOwner multiple(Quz_IntVectorNewEmpty(0)), none(Quz_IntVectorNewEmpty(0));
    if (relvarEvalAssocTupleCounts(counts.get(), mult, cond, multiple.get(), none.get())) {
        return 1;
    }
    report(relvar, multiple.get(), texts.multiple);
    report(relvar, none.get(), texts.none);
    return 0;
}

// Descriptions.

// A new string object holding the multiplicity word (1, ?, + or *) of (cond, mult).
Tcl_Obj *relvarAssocSpec(int cond, int mult);
// A new list of the names of the relvar's attributes at one column of the
// map, in map order.
Tcl_Obj *relvarConstraintAttrNames(Quz_Relvar *relvar, Quz_JoinMap *map, int column);
// A new string object with the relvar's fully qualified name.
Tcl_Obj *Quz_ConstraintRelvarName(Quz_Relvar *relvar);
// Appends each new object of `items` to the unshared list.
void Quz_ConstraintInfoAppend(Tcl_Obj *list, std::initializer_list<Tcl_Obj *> items);

#endif
