// quz_tuplecmd.cpp --
//
//     The ::quz::tuple ensemble and its subcommand procedures. Each checks
//     its argument count, converts its tuple argument, calls the value-level
//     operations with one error record and sets a new value as the result.
//     Argument values are never changed; only update changes a variable.

#include "quz_tuplecmd.h"

#include <vector>

#include "quz_cmdtable.h"
#include "quz_relation.h"
#include "quz_relationobj.h"
#include "quz_tupleobj.h"

namespace {

// The index of attribute `nameObj`, or -1 with UNKNOWN_ATTR published.
int
findAttr(Tcl_Interp *interp, Quz_TupleHeading *heading, Tcl_Obj *nameObj, Quz_OptionId opt)
{
    int index = Quz_TupleHeadingIndexOf(heading, Tcl_GetString(nameObj));
    if (index < 0) {
        Quz_InterpErrorInfoObj(interp, CMD_TUPLE, opt, UNKNOWN_ATTR, nameObj);
    }
    return index;
}

// The set of attribute indices named by `names`, in order of first mention,
// or null with UNKNOWN_ATTR published.
Quz_IntVector *
attrIndices(Tcl_Interp *interp, Quz_TupleHeading *heading, int count, Tcl_Obj *const *names,
            Quz_OptionId opt)
{
    // The count of names is an upper bound on the size, since a repeated name adds no second
    // index. For a heading a b c and the names c a c, the set ends as 2, 0.
    Quz_IntVector *indices = Quz_IntVectorNewEmpty(count);
    for (int i = 0; i < count; ++i) {
        int index = findAttr(interp, heading, names[i], opt);
        if (index < 0) {
            // The vector belongs to this function until it is returned. On success the caller
            // takes it over and must delete it.
            Quz_IntVectorDelete(indices);
            return nullptr;
        }
        Quz_IntVectorSetAdd(indices, index);
    }
    return indices;
}

// Builds a tuple object from the attributes at `indices`. The heading and the values are both
// picked with the same vector, so slot k of the new tuple holds the value of attribute k of the
// new heading; picking them with different vectors would break that pairing. Indices 2, 0 over a b
// c give a tuple with c first, then a. The caller keeps ownership of the vector.
Tcl_Obj *
projectionObj(Quz_Tuple *tuple, Quz_IntVector *indices)
{
    Quz_TupleHeading *heading = Quz_TupleHeadingSubset(tuple->heading, indices);
    return Quz_TupleObjNew(Quz_TupleSubset(tuple, heading, indices));
}

// Passes what follows the tuple to the assignment, which may be nothing at all, since three words
// are enough. The hold is needed because setting variables can run traces, and a script run there
// could convert the argument object to another type and drop its tuple.
int
TupleAssignCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "tupleValue ?attrName | attr-var-pair ... ?") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_TupleHold hold(tuple);
    Quz_ErrorInfo errorInfo(CMD_TUPLE, OPT_ASSIGN);
    return Quz_TupleAssignToVars(tuple, interp, objc - 3, objv + 3, &errorInfo);
}

// No hold is taken here: no other argument is converted between fetching the tuple and reading its
// heading, so nothing can take the tuple away in between.
int
TupleAttributesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "tupleValue") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Quz_TupleHeadingNamesObj(tuple->heading));
    return TCL_OK;
}

int
TupleCreateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (!Quz_CheckArgs(interp, objv, objc == 4, "heading name-value-list")) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_TUPLE, OPT_CREATE);
    Quz_TupleHeading *heading = Quz_TupleHeadingNewFromObj(interp, objv[2], &errorInfo);
    if (heading == nullptr) {
        return TCL_ERROR;
    }
    // The tuple takes its reference on the heading here, so from this point the heading is
    // released by deleting the tuple and not on its own. The slots start out null, which lets a
    // partly filled tuple be deleted.
    Quz_Tuple *tuple = Quz_TupleNew(heading);
    if (Quz_TupleSetFromObj(tuple, interp, objv[3], &errorInfo) != TCL_OK) {
        // This has to come before the delete. The error record can name an attribute that lives in
        // the heading, and deleting the tuple drops the reference that keeps the heading alive.
        Quz_AttributeErrorContext(interp, &errorInfo);
        Quz_TupleDelete(tuple);
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Quz_TupleObjNew(tuple));
    return TCL_OK;
}

int
TupleDegreeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "tupleValue") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(Quz_TupleDegree(tuple)));
    return TCL_OK;
}

// Elimination is projection onto the attributes not named, so the work is shared with project
// through projectionObj. An unknown name is an error and is not skipped.
int
TupleEliminateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "tupleValue ?attr? ...") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    // With nothing to eliminate the argument object itself becomes the result, without building a
    // new tuple.
    if (objc == 3) {
        Tcl_SetObjResult(interp, objv[2]);
        return TCL_OK;
    }
    Quz_TupleHold hold(tuple);
    Quz_IntVector *eliminated = attrIndices(interp, tuple->heading, objc - 3, objv + 3, OPT_ELIMINATE);
    if (eliminated == nullptr) {
        return TCL_ERROR;
    }
    // The degree sets the range to complement against. With a b c d and the names b d, the
    // eliminated set is 1, 3 and the kept one 0, 2, which leaves a and c.
    Quz_IntVector *kept = Quz_IntVectorSetComplement(eliminated, Quz_TupleDegree(tuple));
    Tcl_SetObjResult(interp, projectionObj(tuple, kept));
    Quz_IntVectorDelete(kept);
    Quz_IntVectorDelete(eliminated);
    return TCL_OK;
}

// Compares by attribute name and not by position: for headings that list the same attributes in
// different orders, Quz_TupleEqual looks up the matching slot of the second tuple for each
// attribute of the first.
int
TupleEqualCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *t1;
    if (!Quz_CheckArgs(interp, objv, objc == 4, "tuple1 tuple2") ||
        (t1 = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    // Converting objv[3] comes next and may change the object that t1 was taken from, so t1 needs
    // a holder of its own until the comparison is done.
    Quz_TupleHold hold(t1);
    Quz_Tuple *t2 = Quz_TupleObjGet(interp, objv[3]);
    if (t2 == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(Quz_TupleEqual(t1, t2)));
    return TCL_OK;
}

// Adds attributes given as name, type and value triples. The old values are copied first as
// pointers, then each triple adds one attribute to the new heading and fills the slot at the same
// position. A failure at any triple deletes the new tuple and leaves the argument as it was.
int
TupleExtendCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc >= 3 && (objc - 3) % 3 == 0, "tupleValue ?name type value ... ?") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    if (objc == 3) {
        Tcl_SetObjResult(interp, objv[2]);
        return TCL_OK;
    }
    Quz_TupleHold hold(tuple);
    Quz_ErrorInfo errorInfo(CMD_TUPLE, OPT_EXTEND);
    // Room for the new attributes must be asked for before the tuple is made, because Quz_TupleNew
    // sizes its slot array from the heading's capacity at that moment. With nine words, (9 - 3) /
    // 3 asks for two more slots.
    Quz_TupleHeading *heading = Quz_TupleHeadingExtend(tuple->heading, (objc - 3) / 3);
    Quz_Tuple *extended = Quz_TupleExtend(tuple, heading);
    for (int i = 3; i < objc; i += 3) {
        Quz_Attribute *attr = Quz_AttributeNewFromObjs(interp, objv[i], objv[i + 1], &errorInfo);
        if (attr == nullptr) {
            Quz_TupleDelete(extended);
            return TCL_ERROR;
        }
        Quz_TupleHeadingIter pos = Quz_TupleHeadingPushBack(heading, attr);
        // The end position means the name is already in the heading and the attribute was not
        // taken, so it is still ours to delete. Its name is read for the error before that. After
        // a successful push the heading owns it, and deleting the tuple is enough.
        if (pos == Quz_TupleHeadingEnd(heading)) {
            Quz_ErrorInfoSetError(&errorInfo, DUPLICATE_ATTR, attr->name);
            Quz_AttributeDelete(attr);
            Quz_TupleDelete(extended);
            return Quz_InterpFail(interp, &errorInfo);
        }
        Tcl_Obj *stored;
        if (Quz_AttributeConvertValueToType(interp, attr, objv[i + 2], &errorInfo, &stored) != TCL_OK) {
            // The heading already counts the new attribute while its slot is still null.
            // Quz_TupleDelete walks that slot too and skips it because of the null.
            Quz_TupleDelete(extended);
            return TCL_ERROR;
        }
        Tcl_Obj **slot = extended->values + (pos - Quz_TupleHeadingBegin(heading));
        *slot = stored;
        // The converted object may be a new one with no references, so the tuple must add its own.
        // The slot was null until now, so there is no earlier value to release.
        Tcl_IncrRefCount(stored);
    }
    Tcl_SetObjResult(interp, Quz_TupleObjNew(extended));
    return TCL_OK;
}

// With one name the result is the bare value, with more it is a list in argument order. A name
// given twice yields its value twice, since the positions are not gathered into a set as they are
// for project.
int
TupleExtractCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc >= 4, "tupleValue attr ?...?") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_TupleHold hold(tuple);
    // One attribute's value is the result itself, gathered without a vector.
    Tcl_Obj *single = nullptr;
    // These pointers carry no references of their own. They stay valid because the hold keeps the
    // tuple, and with it the values, until the list has taken its references.
    std::vector<Tcl_Obj *> values;
    for (int i = 3; i < objc; ++i) {
        int index = findAttr(interp, tuple->heading, objv[i], OPT_EXTRACT);
        if (index < 0) {
            return TCL_ERROR;
        }
        if (objc == 4) {
            single = tuple->values[index];
        } else {
            values.push_back(tuple->values[index]);
        }
    }
    Tcl_SetObjResult(interp, objc == 4 ? single : Tcl_NewListObj(static_cast<int>(values.size()), values.data()));
    return TCL_OK;
}

int
TupleGetCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "tupleValue") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_Obj *pairs = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < Quz_TupleDegree(tuple); ++i) {
        // The list was just created and has no other holder, so appending to it cannot fail for
        // being shared or not a list, and no interpreter is passed for messages. Names and values
        // alternate in heading order.
        Tcl_ListObjAppendElement(nullptr, pairs, Tcl_NewStringObj(Quz_TupleHeadingFetch(tuple->heading, i)->name, -1));
        Tcl_ListObjAppendElement(nullptr, pairs, tuple->values[i]);
    }
    Tcl_SetObjResult(interp, pairs);
    return TCL_OK;
}

int
TupleHeadingCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "tupleValue") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_Obj *text = Quz_TextObj(Quz_TupleHeadingStringOf(tuple->heading));
    if (text == nullptr) {
        return Quz_InterpTextTooLong(interp);
    }
    Tcl_SetObjResult(interp, text);
    return TCL_OK;
}

// The new heading follows the order of the arguments, not that of the source, and a repeated name
// counts once. With no names the index set is empty and the result is a tuple without attributes.
int
TupleProjectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "tupleValue ?attr? ...") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_TupleHold hold(tuple);
    Quz_IntVector *indices = attrIndices(interp, tuple->heading, objc - 3, objv + 3, OPT_PROJECT);
    if (indices == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, projectionObj(tuple, indices));
    Quz_IntVectorDelete(indices);
    return TCL_OK;
}

int
TupleRelationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc == 3 || objc == 4, "tupleValue ?id-list?") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_TupleHold hold(tuple);
    // A missing identifier list and an empty one are treated alike: the count stays 0 in both
    // cases and the default identifier is used below.
    int idc = 0;
    Tcl_Obj **idv = nullptr;
    if (objc == 4 && Tcl_ListObjGetElements(interp, objv[3], &idc, &idv) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_RelationHeading *heading;
    if (idc > 0) {
        Quz_ErrorInfo errorInfo(CMD_TUPLE, OPT_RELATION);
        heading = Quz_RelationHeadingNew(tuple->heading, idc);
        for (int i = 0; i < idc; ++i) {
            if (Quz_RelationHeadingNewIdFromObj(interp, heading, i, idv[i], &errorInfo) != TCL_OK) {
                // The relation heading has not been given to a relation yet, so it is deleted here
                // directly, along with the identifiers set so far.
                Quz_RelationHeadingDelete(heading);
                return TCL_ERROR;
            }
        }
    } else {
        heading = Quz_RelationHeadingNewDefaultId(tuple->heading);
    }
    Quz_Relation *relation = Quz_RelationNew(heading);
    Quz_RelationReserve(relation, 1);
    // The relation receives this very tuple and not a copy. As a further holder it makes the tuple
    // shared, which is what keeps a later update of a variable from changing it in place.
    Quz_RelationPushBack(relation, tuple, nullptr);
    Tcl_SetObjResult(interp, Quz_RelationObjNew(relation));
    return TCL_OK;
}

int
TupleRenameCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "tupleValue ?oldname newname ... ?") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_TUPLE, OPT_RENAME);
    if ((objc - 3) % 2 != 0) {
        return Quz_InterpFail(interp, &errorInfo, BAD_PAIRS_LIST, "for oldname / newname arguments");
    }
    // The copy gets a heading of its own, so renaming in it cannot reach other tuples that share
    // the original heading. The source is not used after this line, which is why no hold is taken
    // before the names are converted.
    Quz_Tuple *copy = Quz_TupleDup(tuple);
    // The pairs are applied one after another, and each sees the result of those before it.
    // Renaming a to b and then b to c turns a into c. Swapping a and b needs a third name, because
    // a to b fails while b still exists.
    for (int i = 3; i < objc; i += 2) {
        Quz_TupleHeadingIter pos = Quz_TupleHeadingFind(copy->heading, Tcl_GetString(objv[i]));
        if (pos == Quz_TupleHeadingEnd(copy->heading)) {
            Quz_TupleDelete(copy);
            return Quz_InterpFail(interp, &errorInfo, UNKNOWN_ATTR, objv[i]);
        }
        Quz_Attribute *renamed = Quz_AttributeRename(*pos, Tcl_GetString(objv[i + 1]));
        // The end position reports that the new name is already taken. The heading has then not
        // accepted the renamed attribute, so it is deleted separately from the copy.
        if (Quz_TupleHeadingStore(copy->heading, pos, renamed) == Quz_TupleHeadingEnd(copy->heading)) {
            Quz_AttributeDelete(renamed);
            Quz_TupleDelete(copy);
            return Quz_InterpFail(interp, &errorInfo, DUPLICATE_ATTR, objv[i + 1]);
        }
    }
    Tcl_SetObjResult(interp, Quz_TupleObjNew(copy));
    return TCL_OK;
}

// Replaces a tuple-valued attribute by the attributes of the tuple inside it, at the same place.
// Unwrapping t in a t b, where t holds x and y, gives a x y b.
int
TupleUnwrapCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc == 4, "tupleValue tupleAttribute") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_TupleHold hold(tuple);
    int index = findAttr(interp, tuple->heading, objv[3], OPT_UNWRAP);
    if (index < 0) {
        return TCL_ERROR;
    }
    if (Quz_TupleHeadingFetch(tuple->heading, index)->attrType != Tuple_Type) {
        Quz_InterpErrorInfoObj(interp, CMD_TUPLE, OPT_UNWRAP, NOT_A_TUPLE, objv[3]);
        return TCL_ERROR;
    }
    Quz_Tuple *inner = Quz_TupleObjGet(interp, tuple->values[index]);
    if (inner == nullptr) {
        return TCL_ERROR;
    }
    // The inner tuple is reached through a value of the outer one, so it gets a hold of its own
    // for as long as its heading and slots are read.
    Quz_TupleHold innerHold(inner);
    Quz_TupleHeadingIter begin = Quz_TupleHeadingBegin(tuple->heading);
    Quz_TupleHeadingIter at = begin + index;
    // Quz_TupleCopy appends to the heading and writes slots of a block that does not grow, so the
    // full size is needed now. In the example above it is 3 + 2 - 1 = 4.
    Quz_TupleHeading *heading =
        Quz_TupleHeadingNew(Quz_TupleDegree(tuple) + Quz_TupleDegree(inner) - 1);
    Quz_Tuple *result = Quz_TupleNew(heading);
    // The order of the three copies sets the order of the attributes: those before the unwrapped
    // one, the inner ones, those after it. Each copy starts at the degree reached so far. An inner
    // name that also occurs among the remaining outer ones makes the append fail, and the partial
    // result is dropped.
    if (!Quz_TupleCopy(tuple, begin, at, result) ||
        !Quz_TupleCopy(inner, Quz_TupleHeadingBegin(inner->heading), Quz_TupleHeadingEnd(inner->heading), result) ||
        !Quz_TupleCopy(tuple, at + 1, Quz_TupleHeadingEnd(tuple->heading), result)) {
        Quz_TupleDelete(result);
        Quz_InterpErrorInfo(interp, CMD_TUPLE, OPT_UNWRAP, DUPLICATE_ATTR, "while unwrapping tuple");
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Quz_TupleObjNew(result));
    return TCL_OK;
}

// Applies the attribute / value pairs of objv[3...] to `tuple`, which its
// caller owns alone. Pairs before a failure stay applied.
// Results:
//     1, or 0 with the failure recorded in `errorInfo`.
int
updateAttrValues(Quz_Tuple *tuple, int objc, Tcl_Obj *const objv[], Quz_ErrorInfo *errorInfo)
{
    for (int i = 3; i < objc; i += 2) {
        if (!Quz_TupleUpdateAttrValue(tuple, Tcl_GetString(objv[i]), objv[i + 1], errorInfo)) {
            return 0;
        }
    }
    return 1;
}

// The variable's value is changed in place only when the variable alone
// holds the object and the object alone holds its tuple. Otherwise the
// pairs go into a new value, which is then stored in the variable (running
// its write traces once), so that no other variable, relation or literal
// sees the change whatever the traces do. The result is what the variable
// holds afterwards, as for Tcl's set.
int
TupleUpdateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "tupleValue ?attr1 value1 attr2 value2?")) {
        return TCL_ERROR;
    }
    // objv[2] is the name of a variable here, unlike in the other subcommands, where it is the
    // tuple value itself.
    Tcl_Obj *current = Tcl_ObjGetVar2(interp, objv[2], nullptr, TCL_LEAVE_ERR_MSG);
    if (current == nullptr) {
        return TCL_ERROR;
    }
    Quz_Tuple *tuple = Quz_TupleObjGet(interp, current);
    if (tuple == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_TUPLE, OPT_UPDATE);
    if ((objc - 3) % 2 != 0) {
        return Quz_InterpFail(interp, &errorInfo, BAD_PAIRS_LIST, "for attribute name / attribute value arguments");
    }
    // The variable's traces may take the tuple away; the attribute of a
    // refused value, which the error information names after them, lives
    // in the heading held here.
    Quz_TupleHeadingRef heading(tuple->heading);
    // Both tests are needed. An object held only by the variable can still have a tuple that a
    // relation or another object holds as well, and Quz_TupleUpdateValueAt panics on a tuple with
    // more than one holder.
    bool inPlace = !Tcl_IsShared(current) && tuple->refCount == 1;
    Tcl_Obj *target = inPlace ? current : Tcl_DuplicateObj(current);
    // A fresh duplicate starts with no references, and storing it may fail or run traces that
    // replace the variable's value. This reference keeps the target alive until the end of the
    // procedure.
    Tcl_IncrRefCount(target);
    int applied = updateAttrValues(Quz_TupleObjTuple(target), objc, objv, &errorInfo);
    // The string form no longer matches the changed values. It is dropped after a failed update as
    // well, because pairs before the failing one may have been applied.
    Tcl_InvalidateStringRep(target);
    // The store is done even when a pair was refused, so the variable receives the pairs applied
    // before it, just as it does on the in-place path.
    Tcl_Obj *stored = inPlace ? target : Tcl_ObjSetVar2(interp, objv[2], nullptr, target, TCL_LEAVE_ERR_MSG);
    int status = TCL_ERROR;
    // A failed store has already left its message in the interpreter because of TCL_LEAVE_ERR_MSG,
    // so the error record is handed on without the interpreter.
    if (stored == nullptr) {
        Quz_InterpSetError(nullptr, &errorInfo);
    } else if (!applied) {
        Quz_InterpFail(interp, &errorInfo);
        Quz_AttributeErrorContext(interp, &errorInfo);
    } else {
        Tcl_SetObjResult(interp, stored);
        status = TCL_OK;
    }
    Tcl_DecrRefCount(target);
    return status;
}

// Moves the named attributes into an inner tuple and adds that tuple as the last attribute of the
// rest. Wrapping b and d of a b c d as t gives a c t. The holders and owners declared on the way
// release everything on the early returns.
int
TupleWrapCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Tuple *tuple;
    if (!Quz_CheckArgs(interp, objv, objc == 5, "tupleValue newAttr oldAttrList") ||
        (tuple = Quz_TupleObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_TupleHold hold(tuple);
    int namec;
    Tcl_Obj **namev;
    if (Tcl_ListObjGetElements(interp, objv[4], &namec, &namev) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_TUPLE, OPT_WRAP);
    int degree = Quz_TupleDegree(tuple);
    // Besides giving a clear error, this keeps the capacity computed below at 1 or more: with all
    // attributes wrapped, degree - namec + 1 leaves room for just the new one.
    if (namec > degree) {
        return Quz_InterpFail(interp, &errorInfo, WRONG_NUM_ATTRS,
                              "attempt to wrap more attributes than exist in the tuple");
    }
    Quz_TupleHold wrapped(Quz_TupleNew(Quz_TupleHeadingNew(namec)));
    Quz_IntVectorOwner wrappedSet(Quz_IntVectorNewEmpty(namec));
    for (int i = 0; i < namec; ++i) {
        int index = findAttr(interp, tuple->heading, namev[i], OPT_WRAP);
        if (index < 0) {
            return TCL_ERROR;
        }
        Quz_TupleHeadingIter at = Quz_TupleHeadingBegin(tuple->heading) + index;
        // Copies the one-element range at this position. A name listed twice is refused here,
        // since it is already in the inner heading, whereas project and eliminate accept repeats.
        if (!Quz_TupleCopy(tuple, at, at + 1, wrapped.get())) {
            Quz_InterpErrorInfoObj(interp, CMD_TUPLE, OPT_WRAP, DUPLICATE_ATTR, namev[i]);
            return TCL_ERROR;
        }
        Quz_IntVectorPushBack(wrappedSet.get(), index);
    }
    Quz_ObjRef wrappedObj(Quz_TupleObjNew(wrapped.get()));

    Quz_TupleHold result(Quz_TupleNew(Quz_TupleHeadingNew(degree - namec + 1)));
    for (int i = 0; i < degree; ++i) {
        if (Quz_IntVectorIndexOf(wrappedSet.get(), i) >= 0) {
            continue;
        }
        Quz_TupleHeadingIter at = Quz_TupleHeadingBegin(tuple->heading) + i;
        // The names in the source heading are distinct and the result starts empty, so this copy
        // has no duplicate to run into; a failure would mean a broken heading, hence the panic.
        if (!Quz_TupleCopy(tuple, at, at + 1, result.get())) {
            // Its text is fixed word for word, so it does not go through QUZ_PANIC.
            Tcl_Panic("failed to copy attribute, \"%s\"", (*at)->name);
        }
    }
    Quz_Owner<Quz_Attribute, Quz_AttributeDelete> attr(
        Quz_AttributeNewTupleType(Tcl_GetString(objv[3]), wrapped.get()->heading));
    // Wrapping adds a level of nesting, so a heading within the limit can exceed it now. The check
    // comes before the push, while `attr` still owns the attribute and frees it on return.
    if (Quz_AttributeNestingDepth(attr.get()) > QUZ_MAX_NESTING) {
        return Quz_InterpFail(interp, &errorInfo, HEADING_ERR, tupleKeyword);
    }
    Quz_TupleHeading *heading = result.get()->heading;
    // The new name is compared only with the attributes left over, so it may repeat a wrapped one:
    // wrapping b of a b under the name b is accepted. Ownership is released only after the push
    // succeeds.
    if (Quz_TupleHeadingPushBack(heading, attr.get()) == Quz_TupleHeadingEnd(heading)) {
        return Quz_InterpFail(interp, &errorInfo, DUPLICATE_ATTR, objv[3]);
    }
    const char *name = attr.release()->name;   // the heading's now
    // This must come before Quz_TupleObjNew below. The hold is now the only holder of the result,
    // and a second one would make the update panic. The slot being filled is still null.
    if (!Quz_TupleUpdateAttrValue(result.get(), name, wrappedObj.get(), &errorInfo)) {
        return Quz_InterpFail(interp, &errorInfo);
    }
    Tcl_SetObjResult(interp, Quz_TupleObjNew(result.get()));
    return TCL_OK;
}


// The table is passed on without a count and ends in a pair of nulls, so new entries belong above
// that pair.
constexpr Quz_CmdTableEntry cmdTable[] = {
    {"assign", TupleAssignCmd},
    {"attributes", TupleAttributesCmd},
    {"create", TupleCreateCmd},
    {"degree", TupleDegreeCmd},
    {"eliminate", TupleEliminateCmd},
    {"equal", TupleEqualCmd},
    {"extend", TupleExtendCmd},
    {"extract", TupleExtractCmd},
    {"get", TupleGetCmd},
    {"heading", TupleHeadingCmd},
    {"project", TupleProjectCmd},
    {"relation", TupleRelationCmd},
    {"rename", TupleRenameCmd},
    {"unwrap", TupleUnwrapCmd},
    {"update", TupleUpdateCmd},
    {"wrap", TupleWrapCmd},
    {nullptr, nullptr},
};

} // namespace

// The procedures in the table get the whole argument vector, with the subcommand name still at
// objv[1], which is why their own arguments begin at objv[2].
int
tupleCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Quz_DispatchSubcommand(cmdTable, interp, objc, objv);
}
