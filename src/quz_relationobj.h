// quz_relationobj.h --
//
//     The Relation object type, the text forms of relations, the parsing of
//     relations and relation headings, the Relation kind of attributes, and
//     the object-level builders of headings, tuple insertions and key tuples
//     that publish their own errors.

#ifndef QUZ_RELATIONOBJ_H
#define QUZ_RELATIONOBJ_H

#include <cstdio>
#include <tcl.h>

#include "quz_relation.h"
#include "quz_utils.h"

extern const Tcl_ObjType Quz_RelationObjType;
// The Relation kind of attributes, whose values are Relation objects.
extern const Quz_AttributeKind Quz_RelationKind;
// How an error's parameter gets the text of a Relation object.
extern const Quz_ValueText Quz_RelationObjText;

Tcl_Obj *Quz_RelationObjNew(Quz_Relation *relation);
inline Quz_Relation *
Quz_RelationObjRelation(Tcl_Obj *obj)
{
    return static_cast<Quz_Relation *>(obj->internalRep.otherValuePtr);
}
// Converts `obj` to a Relation value and gives its relation, or null with the
// conversion's error left in the interpreter.
Quz_Relation *Quz_RelationObjGet(Tcl_Interp *interp, Tcl_Obj *obj);

// The body "{{name value ...} ...}" in the attribute order of `order`, a
// tuple heading equal to the relation's, whose records `flags` hold the
// names: a relation-valued attribute's values are written in its heading's
// order, whatever order the relations it holds list theirs in.
void Quz_RelationBodyText(Quz_TextSink &sink, Quz_Relation *relation, Quz_TupleHeading *order,
                          Quz_AttributeTypeScanFlags *flags, Quz_AttributeValueScanFlags *valueFlags);
char *Quz_RelationStringOf(Quz_Relation *relation);
char *Quz_RelationValueStringOf(Quz_Relation *relation);
void Quz_RelationPrint(Quz_Relation *relation, const char *format, FILE *file);

Quz_RelationHeading *Quz_RelationHeadingNewFromObjs(Tcl_Interp *interp, Tcl_Obj *attrsObj,
                                                    Tcl_Obj *idsObj, Quz_ErrorInfo *errorInfo);
int Quz_RelationHeadingNewIdFromObj(Tcl_Interp *interp, Quz_RelationHeading *heading, int idNum,
                                    Tcl_Obj *idObj, Quz_ErrorInfo *errorInfo);
int Quz_RelationObjConvert(Quz_RelationHeading *heading, Tcl_Interp *interp, Tcl_Obj *bodyObj,
                           Tcl_Obj *object, Quz_ErrorInfo *errorInfo);
int Quz_RelationInsertTupleValue(Quz_Relation *relation, Tcl_Interp *interp, Tcl_Obj *tupleText,
                                 Quz_ErrorInfo *errorInfo);
int Quz_RelationInsertTupleObj(Quz_Relation *relation, Tcl_Interp *interp, Tcl_Obj *tupleObj,
                               Quz_ErrorInfo *errorInfo);
int Quz_RelationUpdateTupleObj(Quz_Relation *relation, Quz_RelationIter position,
                               Tcl_Interp *interp, Tcl_Obj *tupleObj, Quz_ErrorInfo *errorInfo);
// Quz_RelationObjFindKey --
//     Looks up the tuple named by attribute/value pairs that name exactly one
//     of the relation's identifiers, each value converted to its attribute's
//     type, without making a key tuple.
// Results:
//     TCL_OK with *found set to the tuple (held by the relation) or null,
//     or TCL_ERROR with the error published. The relation is not compacted.
int Quz_RelationObjFindKey(Tcl_Interp *interp, Quz_Relation *relation, int objc, Tcl_Obj *const *objv,
                           Quz_Tuple **found, Quz_ErrorInfo *errorInfo);
// Quz_RelationObjFindKeyIn --
//     The same lookup in the relation of `relationObj`. Converting the values
//     may turn that object into another type (a list-typed attribute given
//     the relation's own value): the relation is read from it again before
//     the lookup.
// Results:
//     TCL_OK with *position set to the tuple's slot (the relation is not
//     compacted), or -1 when no tuple has the key; or TCL_ERROR with the
//     error published (a conversion's error left in the interpreter).
int Quz_RelationObjFindKeyIn(Tcl_Interp *interp, Tcl_Obj *relationObj, int objc, Tcl_Obj *const *objv,
                             int *position, Quz_ErrorInfo *errorInfo);
// Whether `word` is exactly "-using", the word before a join attribute list.
int Quz_RelationObjIsUsing(Tcl_Obj *word);
int Quz_RelationObjParseJoinArgs(Tcl_Interp *interp, int *remaining, Tcl_Obj *const **next,
                                 Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map,
                                 Quz_ErrorInfo *errorInfo);
const char *Quz_RelationObjVersion();

#endif
