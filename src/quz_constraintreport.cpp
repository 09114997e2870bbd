// quz_constraintreport.cpp --
//
//     The shared words of constraint violations and descriptions. A report
//     lists tuples by their value text; one too long to be written is shown
//     as such rather than breaking the report.

#include "quz_constraintreport.h"

#include "quz_relationjoin.h"
#include "quz_tupleobj.h"

// Turns constraint checks into text and Tcl objects. The evaluation side joins two relvars, sorts
// partner counts into failing positions, and then writes one line per failing tuple into the
// caller's string. The description side builds new Tcl objects and gathers them in a list. Both
// sides take their multiplicity words from this table.
const char *const condMultStrings[2][2] = {{"1", "+"}, {"?", "*"}};

// Violations.

void
Quz_ConstraintAppendSpec(Tcl_DString *msg, int cond, int mult)
{
    // Both flags index the table unchanged, so they must be exactly 0 or 1; relvarAssocSpec
    // accepts other nonzero values.
    Tcl_DStringAppend(msg, condMultStrings[cond][mult], -1);
}

void
relvarConstraintErrorMsg(Tcl_DString *msg, const char *relvarName, Quz_Relation *relation,
                         Quz_IntVector *positions, const char *text)
{
    // Continues the header line the caller has already written, hence the leading comma.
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

int
relvarEvalAssocTupleCounts(Quz_IntVector *counts, int mult, int cond, Quz_IntVector *multiple, Quz_IntVector *none)
{
    // With mult and cond both 0, counts {1, 0, 2} put position 1 in `none` and position 2 in
    // `multiple`.
    for (int p = 0; p < Quz_IntVectorSize(counts); ++p) {
        int count = Quz_IntVectorFetch(counts, p);
        if (count > 1 && !mult) {
            Quz_IntVectorPushBack(multiple, p);
        } else if (count == 0 && !cond) {
            Quz_IntVectorPushBack(none, p);
        }
    }
    // Tests the whole vectors, so both must be empty on entry for the result to reflect this check
    // alone.
    return Quz_IntVectorEmpty(multiple) && Quz_IntVectorEmpty(none);
}

void
Quz_ConstraintFindReferences(Quz_Relvar *referring, Quz_Relvar *referredTo, Quz_JoinMap *map)
{
    Quz_RelationFindJoinTuples(Quz_RelvarRelation(referring), Quz_RelvarRelation(referredTo), map);
    Quz_JoinMapSortAttr(map, 1);
}

// Descriptions.

Tcl_Obj *
relvarAssocSpec(int cond, int mult)
{
    return Tcl_NewStringObj(condMultStrings[cond != 0][mult != 0], -1);
}

Tcl_Obj *
relvarConstraintAttrNames(Quz_Relvar *relvar, Quz_JoinMap *map, int column)
{
    Quz_TupleHeading *heading = Quz_RelvarRelation(relvar)->heading->tupleHeading;
    Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
    Quz_IntVectorOwner positions(Quz_JoinMapGetAttr(map, column));
    for (Quz_IntVectorIter p = Quz_IntVectorBegin(positions.get()); p != Quz_IntVectorEnd(positions.get()); ++p) {
        Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj(Quz_TupleHeadingFetch(heading, *p)->name, -1));
    }
    return names;
}

Tcl_Obj *
Quz_ConstraintRelvarName(Quz_Relvar *relvar)
{
    return Tcl_NewStringObj(relvar->name, -1);
}

void
Quz_ConstraintInfoAppend(Tcl_Obj *list, std::initializer_list<Tcl_Obj *> items)
{
    for (Tcl_Obj *item : items) {
        // The list takes its own reference to each item, so the caller need not release new
        // objects.
        Tcl_ListObjAppendElement(nullptr, list, item);
    }
}
