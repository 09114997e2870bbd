// unit.h --
//
//     Shared fixtures of the unit tests: the interpreter that main() made and
//     initialised the package in, owners that release package records at
//     the end of a scope, and builders that make headings, tuples and
//     relations from their script forms through the package's own parsers.

#ifndef QUZ_UNIT_H
#define QUZ_UNIT_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "quz_joinmap.h"
#include "quz_relation.h"
#include "quz_relationheading.h"
#include "quz_relationobj.h"
#include "quz_tuple.h"
#include "quz_tupleheading.h"
#include "quz_tupleobj.h"
#include "quz_utils.h"
#include "quz_vector.h"

// Created in main() with the package initialised in it.
extern Tcl_Interp *quzTestInterp;

// A new Tcl object holding `text`, with no reference taken.
inline Tcl_Obj *
obj(const char *text)
{
    return Tcl_NewStringObj(text, -1);
}

inline Quz_IntVectorOwner
intVector(std::initializer_list<int> values)
{
    Quz_IntVector *v = Quz_IntVectorNewEmpty(static_cast<int>(values.size()));
    for (int value : values) {
        Quz_IntVectorPushBack(v, value);
    }
    return Quz_IntVectorOwner(v);
}

inline std::vector<int>
ints(const Quz_IntVector *v)
{
    return std::vector<int>(v->start, v->finish);
}

inline std::string
interpResult()
{
    return Tcl_GetStringResult(quzTestInterp);
}

// A tuple heading from its script form, e.g. "a int b {Tuple {c int}}";
// refCount 0. Fails the test and returns null when the text is refused.
inline Quz_TupleHeading *
makeHeading(const char *text)
{
    Quz_ErrorInfo info(CMD_UNKNOWN, OPT_NONE);
    Tcl_Obj *o = obj(text);
    Tcl_IncrRefCount(o);
    Quz_TupleHeading *heading = Quz_TupleHeadingNewFromObj(quzTestInterp, o, &info);
    Tcl_DecrRefCount(o);
    if (heading == nullptr) {
        ADD_FAILURE() << "heading {" << text << "} refused: " << interpResult();
    }
    return heading;
}

// A complete tuple of `heading` from a name-value list; refCount 0.
inline Quz_Tuple *
makeTuple(Quz_TupleHeading *heading, const char *nameValues)
{
    Quz_ErrorInfo info(CMD_UNKNOWN, OPT_NONE);
    Quz_Tuple *tuple = Quz_TupleNew(heading);
    Tcl_Obj *o = obj(nameValues);
    Tcl_IncrRefCount(o);
    int status = Quz_TupleSetFromObj(tuple, quzTestInterp, o, &info);
    Tcl_DecrRefCount(o);
    if (status != TCL_OK) {
        ADD_FAILURE() << "tuple {" << nameValues << "} refused: " << interpResult();
        Quz_TupleDelete(tuple);
        return nullptr;
    }
    return tuple;
}

// A relation heading from an attribute list and an identifier list, e.g.
// ("A int B int", "{A} {B}"); refCount 0.
inline Quz_RelationHeading *
makeRelationHeading(const char *attrs, const char *ids)
{
    Quz_ErrorInfo info(CMD_UNKNOWN, OPT_NONE);
    Tcl_Obj *a = obj(attrs);
    Tcl_Obj *i = obj(ids);
    Tcl_IncrRefCount(a);
    Tcl_IncrRefCount(i);
    Quz_RelationHeading *heading = Quz_RelationHeadingNewFromObjs(quzTestInterp, a, i, &info);
    Tcl_DecrRefCount(a);
    Tcl_DecrRefCount(i);
    if (heading == nullptr) {
        ADD_FAILURE() << "relation heading {" << attrs << "} {" << ids << "} refused: "
                      << interpResult();
    }
    return heading;
}

// Appends a fresh tuple of the relation's own tuple heading; the result of
// Quz_RelationPushBack.
inline int
pushTuple(Quz_Relation *relation, const char *nameValues)
{
    Quz_Tuple *tuple = makeTuple(relation->heading->tupleHeading, nameValues);
    return tuple ? Quz_RelationPushBack(relation, tuple, nullptr) : -1;
}

// An empty relation on a new heading, then each tuple appended in order.
inline Quz_RelationOwner
makeRelation(const char *attrs, const char *ids, const std::vector<const char *> &tuples = {})
{
    Quz_RelationHeading *heading = makeRelationHeading(attrs, ids);
    if (heading == nullptr) {
        return Quz_RelationOwner();
    }
    Quz_RelationOwner relation(Quz_RelationNew(heading));
    for (const char *t : tuples) {
        EXPECT_EQ(1, pushTuple(relation.get(), t)) << "tuple {" << t << "}";
    }
    return relation;
}

// The representation invariants of a relation hold.
#define EXPECT_SOUND(relation) EXPECT_STREQ(nullptr, Quz_RelationCheck(relation))

// The identifiers of a relation heading, slot by slot.
inline std::vector<std::vector<int>>
identifiers(const Quz_RelationHeading *heading)
{
    std::vector<std::vector<int>> ids;
    for (int i = 0; i < heading->idCount; ++i) {
        ids.push_back(ints(heading->identifiers[i]));
    }
    return ids;
}

// Attribute names of a tuple heading in order.
inline std::vector<std::string>
attrNames(const Quz_TupleHeading *heading)
{
    std::vector<std::string> names;
    for (Quz_Attribute *const *a = heading->start; a != heading->finish; ++a) {
        names.push_back((*a)->name);
    }
    return names;
}

// The string form of the value of `name` in `tuple`, or "<none>".
inline std::string
valueOf(const Quz_Tuple *tuple, const char *name)
{
    Tcl_Obj *value = Quz_TupleGetAttrValue(tuple, name);
    return value ? Tcl_GetString(value) : "<none>";
}

// The position of the relation's tuple with the identifier values of
// `keyValues` (a name-value list of the identifier's attributes only), as an
// index, or -1 when FindKey gives End.
inline int
findKey(Quz_Relation *relation, int idIndex, const char *keyValues)
{
    Quz_TupleHeading *th = relation->heading->tupleHeading;
    Quz_Tuple *key = Quz_TupleNew(th);
    Quz_TupleHold hold(key);
    Tcl_Obj *list = obj(keyValues);
    Tcl_IncrRefCount(list);
    int elemc;
    Tcl_Obj **elemv;
    Tcl_ListObjGetElements(nullptr, list, &elemc, &elemv);
    for (int i = 0; i + 1 < elemc; i += 2) {
        Quz_ErrorInfo info;
        EXPECT_EQ(1, Quz_TupleUpdateAttrValue(key, Tcl_GetString(elemv[i]), elemv[i + 1], &info));
    }
    Tcl_DecrRefCount(list);
    Quz_RelationIter pos = Quz_RelationFindKey(relation, idIndex, key, nullptr);
    return pos == Quz_RelationEnd(relation) ? -1 : static_cast<int>(pos - Quz_RelationBegin(relation));
}

// The text as an extended regular expression that matches it literally, for
// the panic messages expected by death tests.
inline std::string
literally(const std::string &text)
{
    std::string re;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            re += '\\';
        }
        re += c;
    }
    return re;
}

#endif
