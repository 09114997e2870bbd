// quz_relationcmd.cpp --
//
//     The ::quz::relation ensemble and its subcommand procedures. Each checks
//     its argument count, converts its relation arguments in order, calls the
//     value-level operations with one error record and sets a new value as
//     the result. Relation values are never changed in place.

#include "quz_relationcmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "quz_cmdtable.h"
#include "quz_cmdwords.h"
#include "quz_exprloop.h"
#include "quz_heldarray.h"
#include "quz_joinmap.h"
#include "quz_keyindex.h"
#include "quz_owner.h"
#include "quz_relationjoin.h"
#include "quz_relationobj.h"
#include "quz_relationops.h"
#include "quz_tcltypes.h"
#include "quz_tupleobj.h"

namespace {

struct OrderOption {
    const char *name;
    int descending;
};

// Ordering keywords of the subcommands that sort.
constexpr OrderOption orderOptions[] = {
    {"-ascending", 0},
    {"-descending", 1},
    {nullptr, 0},
};

int
setRelationResult(Tcl_Interp *interp, Quz_Relation *relation)
{
    Tcl_SetObjResult(interp, Quz_RelationObjNew(relation));
    return TCL_OK;
}

// The arguments from objv[3] on, each read through Quz_DistinctWord with
// the relation argument objv[2] kept: reading a word that is the relation
// argument itself as a list or a variable name must not take the relation
// away from under the command. When no word is the relation argument (the
// usual case) the arguments are used as they are, with nothing held.
class DistinctArgs {
public:
    DistinctArgs(int objc, Tcl_Obj *const objv[]) : args_(objv + 3)
    {
        Tcl_Obj *const *last = objv + std::max(objc, 3);
        if (std::find(args_, last, objv[2]) == last) {
            return;
        }
        for (Tcl_Obj *const *word = args_; word != last; ++word) {
            words_.push(Quz_DistinctWord(*word, objv[2]));
        }
        args_ = words_.data();
    }
    DistinctArgs(const DistinctArgs &) = delete;
    DistinctArgs &operator=(const DistinctArgs &) = delete;
    // Argument objv[index], index at least 3.
    Tcl_Obj *operator[](int index) const { return args_[index - 3]; }
    Tcl_Obj *const *from(int index) const { return args_ + (index - 3); }

private:
    Tcl_Obj *const *args_;   // objv + 3, or the words held
    Quz_HeldObjs words_;     // the arguments, the relation argument copied
};

// The tuples of a relation for a loop that evaluates expressions: walked
// in place while no script can have run, and held (Quz_RelationHold) from
// the moment one may, before the loop gives a tuple to Tcl's evaluation.
class TupleWalk {
public:
    explicit TupleWalk(Quz_Relation *relation)
        : relation_(relation), tuples_(Quz_RelationBegin(relation)), count_(Quz_RelationCardinality(relation))
    {
    }

    int size() const { return count_; }
    Quz_Tuple *at(int index) const { return tuples_[index]; }

    // Asks the memory for the tuples that the native evaluation will read
    // after the one at `index`.
    void
    prefetch(int index, const Quz_ExprLoop &native) const
    {
        if (index + Quz_ExprLoopAhead < count_) {
            Quz_ExprLoopPrefetchTuple(tuples_[index + Quz_ExprLoopAhead]);
        }
        if (index + Quz_ExprLoopAhead / 2 < count_) {
            native.prefetch(tuples_[index + Quz_ExprLoopAhead / 2]);
        }
    }

    // prefetch(), for a loop that copies every value of each tuple (extend).
    void
    prefetchAll(int index) const
    {
        if (index + Quz_ExprLoopAhead < count_) {
            Quz_ExprLoopPrefetchTuple(tuples_[index + Quz_ExprLoopAhead]);
        }
        if (index + Quz_ExprLoopAhead / 2 < count_) {
            Quz_Tuple *ahead = tuples_[index + Quz_ExprLoopAhead / 2];
            for (Quz_TupleIter v = Quz_TupleBegin(ahead); v != Quz_TupleEnd(ahead); ++v) {
                __builtin_prefetch(*v);
            }
        }
    }

    // Holds the tuples, which the walk reads from the hold from now on.
    void
    hold()
    {
        if (!hold_) {
            hold_.emplace(relation_);
            tuples_ = hold_->begin();
        }
    }

private:
    Quz_Relation *relation_;                 // until held
    Quz_Tuple *const *tuples_;               // the relation's, then the hold's
    int count_;
    std::optional<Quz_RelationHold> hold_;
};

// The attribute / type / expression triples of extend and summarize: the
// tuple heading extended by their attributes, and the expressions that give
// each new tuple its values for them.
class ComputedAttrs {
public:
    // Extends `base` by the `count` words of triples at `words`.
    // Results: TCL_OK, or TCL_ERROR with the error published.
    int
    define(Tcl_Interp *interp, Quz_TupleHeading *base, int count, Tcl_Obj *const *words, Quz_ErrorInfo *errorInfo)
    {
        if (count % 3 != 0) {
            return Quz_InterpFail(interp, errorInfo, BAD_TRIPLE_LIST,
                                  "attribute / type / expression arguments must be given in triples");
        }
        first_ = Quz_TupleHeadingSize(base);
        heading_.reset(Quz_TupleHeadingExtend(base, count / 3));
        Quz_TupleHeadingReference(heading_.get());
        exprs_.reserve(count / 3);
        for (int i = 0; i < count; i += 3) {
            // Read from a copy: the type word may be a relation argument.
            Quz_HeldWord type(words[i + 1]);
            Quz_Attribute *attr = Quz_AttributeNewFromObjs(interp, words[i], type.get(), errorInfo);
            if (attr == nullptr) {
                return TCL_ERROR;
            }
            if (Quz_TupleHeadingPushBack(heading_.get(), attr) == Quz_TupleHeadingEnd(heading_.get())) {
                Quz_AttributeDelete(attr);
                return Quz_InterpFail(interp, errorInfo, DUPLICATE_ATTR, words[i]);
            }
            exprs_.emplace_back(words[i + 2]);
        }
        return TCL_OK;
    }

    Quz_TupleHeading *heading() const { return heading_.get(); }
    int count() const { return static_cast<int>(exprs_.size()); }

    // Gives `loop` the expressions, whose values it may compute natively.
    void
    compileInto(Quz_ExprLoop &loop) const
    {
        for (const Quz_HeldWord &expr : exprs_) {
            loop.add(expr.get(), true);
        }
    }

    // A new tuple of the extended heading: the values of `source`, then
    // those of the expressions, evaluated in order, each converted to its
    // attribute's type.
    // Results: the tuple (refCount 0), or null with the error in the interpreter.
    Quz_Tuple *
    compute(Tcl_Interp *interp, Quz_Tuple *source, Quz_ErrorInfo *errorInfo) const
    {
        Quz_Tuple *tuple = newTuple(source);
        for (int i = 0; i < count(); ++i) {
            Tcl_Obj *value;
            if (Tcl_ExprObj(interp, exprs_[i].get(), &value) != TCL_OK ||
                store(interp, tuple, i, value, errorInfo) != TCL_OK) {
                Quz_TupleDelete(tuple);
                return nullptr;
            }
        }
        return tuple;
    }

    // compute()'s tuple from the values that `loop` evaluates natively
    // into `values` (count() slots).
    // Results: the tuple (refCount 0), or null when the loop cannot give
    // them all or one does not convert: the loop has rejected the tuple,
    // which goes to compute(), and nothing is published.
    Quz_Tuple *
    computeNative(Quz_ExprLoop &loop, Quz_Tuple *source, Tcl_Obj **values) const
    {
        int commands = 0;
        if (!loop.compute(source, values, &commands)) {
            loop.reject();
            return nullptr;
        }
        Quz_Tuple *tuple = newTuple(source);
        Quz_ErrorInfo unpublished(CMD_RELATION, OPT_EXTEND);
        int status = TCL_OK;
        for (int i = 0; i < count(); ++i) {
            Tcl_IncrRefCount(values[i]);
            if (status == TCL_OK) {
                status = store(nullptr, tuple, i, values[i], &unpublished);
            } else {
                Tcl_DecrRefCount(values[i]);
            }
        }
        if (status != TCL_OK) {
            Quz_TupleDelete(tuple);
            loop.reject();
            return nullptr;
        }
        loop.accept(source, commands);
        return tuple;
    }

private:
    Quz_Tuple *
    newTuple(Quz_Tuple *source) const
    {
        Quz_Tuple *tuple = Quz_TupleNew(heading_.get());
        Quz_TupleCopyValues(Quz_TupleBegin(source), Quz_TupleEnd(source), tuple->values);
        return tuple;
    }

    // Converts `value`, the result of expression `i`, to its attribute's
    // type and stores it in `tuple`; drops the caller's reference on
    // `value`. Results: TCL_OK, or TCL_ERROR with the error recorded (and
    // published when `interp` is given).
    int
    store(Tcl_Interp *interp, Quz_Tuple *tuple, int i, Tcl_Obj *value, Quz_ErrorInfo *errorInfo) const
    {
        int pos = first_ + i;
        Tcl_Obj *stored;
        int status = Quz_AttributeConvertValueToType(interp, Quz_TupleHeadingFetch(heading_.get(), pos), value,
                                                     errorInfo, &stored);
        if (status == TCL_OK) {
            Tcl_IncrRefCount(stored);
            tuple->values[pos] = stored;
        }
        Tcl_DecrRefCount(value);
        return status;
    }

    Quz_Owner<Quz_TupleHeading, Quz_TupleHeadingUnreference> heading_;   // one reference, once defined
    int first_ = 0;                                                    // position of the first new attribute
    std::vector<Quz_HeldWord> exprs_;   // copies of the words, one per new attribute
};

// The tuple heading of `relation` extended by an int attribute named
// `nameObj`, or null with DUPLICATE_ATTR published.
Quz_TupleHeading *
headingWithIntAttr(Tcl_Interp *interp, Quz_Relation *relation, Tcl_Obj *nameObj, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *heading = Quz_TupleHeadingExtend(relation->heading->tupleHeading, 1);
    Quz_Attribute *attr = Quz_AttributeNewTclType(Tcl_GetString(nameObj), "int");
    if (Quz_TupleHeadingPushBack(heading, attr) == Quz_TupleHeadingEnd(heading)) {
        Quz_AttributeDelete(attr);
        Quz_TupleHeadingDelete(heading);
        Quz_InterpFail(interp, errorInfo, DUPLICATE_ATTR, nameObj);
        return nullptr;
    }
    return heading;
}

// Appends to `result` a tuple of its heading holding the values of `source`
// and then the integer `number`; the result's identifiers admit it.
void
pushBackNumbered(Quz_Relation *result, Quz_Tuple *source, int number)
{
    Quz_Tuple *tuple = Quz_TupleNew(result->heading->tupleHeading);
    int last = Quz_TupleCopyValues(Quz_TupleBegin(source), Quz_TupleEnd(source), tuple->values);
    tuple->values[last] = Tcl_NewIntObj(number);
    Tcl_IncrRefCount(tuple->values[last]);
    Quz_RelationAppendUnique(result, tuple);
}

// Comparisons that rank can order an attribute by, chosen by its type name.
enum RankType { RANK_INT, RANK_DOUBLE, RANK_STRING, RANK_NONE };

RankType
rankTypeOf(const Quz_Attribute *attr)
{
    if (attr->attrType != Tcl_Type) {
        return RANK_NONE;
    }
    struct TypeName {
        RankType id;
        const char *name;
    };
    static constexpr TypeName typeNames[] = {{RANK_INT, "int"}, {RANK_DOUBLE, "double"}, {RANK_STRING, "string"}};
    static_assert(Quz_RowsMatchEnum(typeNames, RANK_NONE), "rows in enumerator order");
    for (const TypeName &type : typeNames) {
        if (std::strcmp(attr->typeName, type.name) == 0) {
            return type.id;
        }
    }
    return RANK_NONE;
}

// Gives the element at each index of `ranked` the rank 1 + the number of
// elements of `ranked` whose value comes strictly before its own: one sort
// and one pass, in which each run of equal values takes the rank of its
// first element.
template <typename T, typename Before>
void
assignRanks(const std::vector<T> &values, std::vector<int> ranked, Before before, std::vector<int> *ranks)
{
    auto byValue = [&](int a, int b) { return before(values[a], values[b]); };
    std::sort(ranked.begin(), ranked.end(), byValue);
    for (size_t i = 0; i < ranked.size(); ++i) {
        bool tied = i > 0 && !byValue(ranked[i - 1], ranked[i]);
        (*ranks)[ranked[i]] = tied ? (*ranks)[ranked[i - 1]] : static_cast<int>(i) + 1;
    }
}

// Reads the value at `attr` of every tuple with `read` and ranks them in
// the order `less` (reversed when descending).
template <typename T, typename Read, typename Less>
int
rankBy(Quz_Relation *relation, int attr, int descending, Read read, Less less, std::vector<int> *ranks)
{
    int n = Quz_RelationCardinality(relation);
    std::vector<T> values(n);
    std::vector<int> ranked(n);
    for (int i = 0; i < n; ++i) {
        if (read(Quz_RelationTupleAt(relation, i)->values[attr], &values[i]) != TCL_OK) {
            return TCL_ERROR;
        }
        ranked[i] = i;
    }
    ranks->assign(n, 1);
    auto before = [&](const T &a, const T &b) { return descending ? less(b, a) : less(a, b); };
    assignRanks(values, std::move(ranked), before, ranks);
    return TCL_OK;
}

// The rank of every tuple of `relation` by its attribute `attr`, in tuple
// order. TCL_ERROR with Tcl's message when a value does not read as the type.
int
rankValues(Tcl_Interp *interp, Quz_Relation *relation, int attr, RankType type, int descending,
           std::vector<int> *ranks)
{
    switch (type) {
    case RANK_INT:
        return rankBy<Tcl_WideInt>(
            relation, attr, descending,
            [interp](Tcl_Obj *v, Tcl_WideInt *w) { return Tcl_GetWideIntFromObj(interp, v, w); },
            [](Tcl_WideInt a, Tcl_WideInt b) { return a < b; }, ranks);
    case RANK_DOUBLE:
        // A NaN ranks after every number; a value that is not a number
        // fails with Tcl's message.
        return rankBy<double>(
            relation, attr, descending,
            [interp](Tcl_Obj *v, double *d) {
                return Quz_TclDoubleValue(v, d) ? TCL_OK : Tcl_GetDoubleFromObj(interp, v, d);
            },
            [](double a, double b) { return Quz_TclDoubleCompare(a, b) < 0; }, ranks);
    case RANK_STRING:
        return rankBy<const char *>(
            relation, attr, descending,
            [](Tcl_Obj *v, const char **text) {
                *text = Tcl_GetString(v);
                return TCL_OK;
            },
            [](const char *a, const char *b) { return std::strcmp(a, b) < 0; }, ranks);
    default:
        // Its text is fixed word for word, the older name in it too, so
        // it does not go through QUZ_PANIC.
        Tcl_Panic("Quz_RelationRankCmd: unknown rank type, %d", type);
        return TCL_ERROR;
    }
}

int
cardinalityOne(Tcl_Interp *interp, Quz_Relation *relation, Tcl_Obj *relationObj, Quz_ErrorInfo *errorInfo)
{
    if (Quz_RelationCardinality(relation) != 1) {
        return Quz_InterpFail(interp, errorInfo, CARDINALITY_ONE, relationObj);
    }
    return TCL_OK;
}

int
attrIndex(Tcl_Interp *interp, Quz_Relation *relation, Tcl_Obj *nameObj, Quz_ErrorInfo *errorInfo)
{
    int index = Quz_TupleHeadingIndexOf(relation->heading->tupleHeading, Tcl_GetString(nameObj));
    if (index < 0) {
        Quz_InterpFail(interp, errorInfo, UNKNOWN_ATTR, nameObj);
    }
    return index;
}

// Key and value attributes of dict and array: named, or implied by a binary
// relation with a single one-attribute identifier.
int
keyValueAttrs(Tcl_Interp *interp, Quz_Relation *relation, Tcl_Obj *relationObj, Tcl_Obj *keyName, Tcl_Obj *valueName,
              Quz_ErrorInfo *errorInfo, int *key, int *value)
{
    if (keyName != nullptr) {
        *key = attrIndex(interp, relation, keyName, errorInfo);
        if (*key < 0) {
            return TCL_ERROR;
        }
        *value = attrIndex(interp, relation, valueName, errorInfo);
        return *value < 0 ? TCL_ERROR : TCL_OK;
    }
    Quz_RelationHeading *heading = relation->heading;
    if (Quz_RelationDegree(relation) != 2) {
        return Quz_InterpFail(interp, errorInfo, DEGREE_TWO, relationObj);
    }
    if (heading->idCount != 1) {
        return Quz_InterpFail(interp, errorInfo, SINGLE_IDENTIFIER, relationObj);
    }
    if (Quz_IntVectorSize(heading->identifiers[0]) != 1) {
        return Quz_InterpFail(interp, errorInfo, SINGLE_ATTRIBUTE, relationObj);
    }
    *key = Quz_IntVectorFront(heading->identifiers[0]);
    *value = (*key + 1) % 2;
    return TCL_OK;
}

int
RelationArrayCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 4 || objc == 6, "relation arrayName ?keyAttr valueAttr?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_ARRAY);
    DistinctArgs args(objc, objv);
    int key, value;
    if (keyValueAttrs(interp, relation, objv[2], objc == 6 ? args[4] : nullptr, objc == 6 ? args[5] : nullptr,
                      &errorInfo, &key, &value) != TCL_OK) {
        return TCL_ERROR;
    }
    // Traces on the array run scripts, which may take the relation away.
    Quz_RelationHold hold(relation);
    for (Quz_Tuple *tuple : hold) {
        if (Tcl_ObjSetVar2(interp, args[3], tuple->values[key], tuple->values[value], TCL_LEAVE_ERR_MSG) == nullptr) {
            return TCL_ERROR;
        }
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int
RelationAssignCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "relationValue ?attrName | attr-var-list ...?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_ASSIGN);
    if (cardinalityOne(interp, relation, objv[2], &errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_TupleHold hold(*Quz_RelationBegin(relation));
    DistinctArgs args(objc, objv);
    return Quz_TupleAssignToVars(hold.get(), interp, objc - 3, args.from(3), &errorInfo);
}

int
RelationAttributesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Quz_TupleHeadingNamesObj(relation->heading->tupleHeading));
    return TCL_OK;
}

int
RelationBodyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    char *text = Quz_RelationValueStringOf(relation);
    if (text == nullptr) {
        return Quz_InterpTextTooLong(interp);
    }
    int length = static_cast<int>(std::strlen(text));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text + 1, length - 2));
    Tcl_Free(text);
    return TCL_OK;
}

int
RelationCardinalityCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(Quz_RelationCardinality(relation)));
    return TCL_OK;
}

int
RelationChooseCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 5, "relValue attr value ?attr2 value 2 ...?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_CHOOSE);
    if ((objc - 3) % 2 != 0) {
        return Quz_InterpFail(interp, &errorInfo, BAD_PAIRS_LIST, "attribute / value arguments must be given in pairs");
    }
    DistinctArgs args(objc, objv);
    Quz_Tuple *found;
    if (Quz_RelationObjFindKey(interp, relation, objc - 3, args.from(3), &found, &errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_Relation *result = Quz_RelationNew(relation->heading);
    if (found != nullptr) {
        Quz_RelationReserve(result, 1);
        Quz_RelationAppendUnique(result, found);
    }
    return setRelationResult(interp, result);
}

int
RelationCreateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (!Quz_CheckArgs(interp, objv, objc >= 4, "attrs ids ?tuple1 tuple2 ...?")) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_CREATE);
    Quz_RelationHeading *heading = Quz_RelationHeadingNewFromObjs(interp, objv[2], objv[3], &errorInfo);
    if (heading == nullptr) {
        return TCL_ERROR;
    }
    Quz_Relation *relation = Quz_RelationNew(heading);
    Quz_RelationReserve(relation, objc - 4);
    for (int i = 4; i < objc; ++i) {
        if (Quz_RelationInsertTupleValue(relation, interp, objv[i], &errorInfo) != TCL_OK) {
            Quz_AttributeErrorContext(interp, &errorInfo, i - 3);
            Quz_RelationDelete(relation);
            return TCL_ERROR;
        }
    }
    return setRelationResult(interp, relation);
}

int
RelationDegreeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(Quz_RelationDegree(relation)));
    return TCL_OK;
}

int
RelationDictCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3 || objc == 5, "relation ?keyAttr valueAttr?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_DICT);
    int key, value;
    if (keyValueAttrs(interp, relation, objv[2], objc == 5 ? objv[3] : nullptr, objc == 5 ? objv[4] : nullptr,
                      &errorInfo, &key, &value) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *dict = Tcl_NewDictObj();
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        Tcl_DictObjPut(nullptr, dict, (*t)->values[key], (*t)->values[value]);
    }
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}

int
RelationEmptyofCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    return setRelationResult(interp, Quz_RelationNew(relation->heading));
}

// extend: each tuple gains the values of the expressions, evaluated with
// the tuple in the variable named by the second argument.
int
RelationExtendCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 4,
                       "relationValue tupleVarName ?attr1 type1 expr1 ... attrN typeN exprN?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_EXTEND);
    ComputedAttrs computed;
    if (computed.define(interp, relation->heading->tupleHeading, objc - 4, objv + 4, &errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_RelationOwner result(Quz_RelationNew(Quz_RelationHeadingExtend(relation->heading, computed.heading(), 0)));
    Quz_RelationReserve(result.get(), Quz_RelationCardinality(relation));
    Quz_HeldWord name(objv[3]);
    Quz_LoopVariable tupleVar(interp, name.get(), Quz_LoopVariable::UNSET_UNTOUCHED);
    auto bind = [&](Quz_Tuple *tuple) {
        Quz_ObjRef value(Quz_TupleObjNew(tuple));
        return tupleVar.set(value.get());
    };
    Quz_ExprLoop native(interp, relation->heading->tupleHeading, Quz_RelationCardinality(relation), name.get());
    computed.compileInto(native);
    std::vector<Tcl_Obj *, Quz_StdAllocator<Tcl_Obj *>> values(computed.count());
    TupleWalk tuples(relation);
    for (int i = 0; i < tuples.size(); ++i) {
        tuples.prefetchAll(i);
        Quz_Tuple *tuple = tuples.at(i);
        Quz_Tuple *extended = computed.computeNative(native, tuple, values.data());
        if (extended == nullptr) {
            tuples.hold();
            if (!bind(tuple) || (extended = computed.compute(interp, tuple, &errorInfo)) == nullptr) {
                return TCL_ERROR;
            }
        }
        Quz_RelationAppendUnique(result.get(), extended);
    }
    if (!native.finish(bind)) {
        return TCL_ERROR;
    }
    return setRelationResult(interp, result.release());
}

int
RelationExtractCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 4, "relationValue attrName ?attrName2 ...?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_EXTRACT);
    if (cardinalityOne(interp, relation, objv[2], &errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_Tuple *tuple = *Quz_RelationBegin(relation);
    std::vector<Tcl_Obj *> values;
    for (int i = 3; i < objc; ++i) {
        int index = attrIndex(interp, relation, objv[i], &errorInfo);
        if (index < 0) {
            return TCL_ERROR;
        }
        values.push_back(tuple->values[index]);
    }
    Tcl_SetObjResult(interp, objc == 4 ? values[0] : Tcl_NewListObj(static_cast<int>(values.size()), values.data()));
    return TCL_OK;
}

int
RelationHeadingCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_Obj *text = Quz_TextObj(Quz_RelationHeadingStringOf(relation->heading));
    if (text == nullptr) {
        return Quz_InterpTextTooLong(interp);
    }
    Tcl_SetObjResult(interp, text);
    return TCL_OK;
}

int
RelationIdentifiersCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_RelationHeading *heading = relation->heading;
    Tcl_Obj *ids = Tcl_NewListObj(0, nullptr);
    for (Quz_RelationIdIter id = Quz_RelationHeadingIdBegin(heading); id != Quz_RelationHeadingIdEnd(heading); ++id) {
        Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
        for (Quz_IntVectorIter p = Quz_IntVectorBegin(*id); p != Quz_IntVectorEnd(*id); ++p) {
            const char *name = Quz_TupleHeadingFetch(heading->tupleHeading, *p)->name;
            Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj(name, -1));
        }
        Tcl_ListObjAppendElement(nullptr, ids, names);
    }
    Tcl_SetObjResult(interp, ids);
    return TCL_OK;
}

int
RelationIncludeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "relationValue ?name-value-list ...?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_INCLUDE);
    Quz_Relation *copy = Quz_RelationShallowCopy(relation);
    Quz_RelationReserve(copy, Quz_RelationCardinality(copy) + objc - 3);
    for (int i = 3; i < objc; ++i) {
        if (Quz_RelationInsertTupleValue(copy, interp, objv[i], &errorInfo) != TCL_OK) {
            Quz_AttributeErrorContext(interp, &errorInfo, i - 2);
            Quz_RelationDelete(copy);
            return TCL_ERROR;
        }
    }
    return setRelationResult(interp, copy);
}

int
RelationIsCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    typedef int Comparison(Quz_Relation *, Quz_Relation *);
    struct CompareEntry {
        const char *name;
        Comparison *compare;
    };
    static constexpr CompareEntry cmdTable[] = {
        {"equal", Quz_RelationEqual},
        {"==", Quz_RelationEqual},
        {"notequal", Quz_RelationNotEqual},
        {"!=", Quz_RelationNotEqual},
        {"propersubsetof", Quz_RelationProperSubsetOf},
        {"<", Quz_RelationProperSubsetOf},
        {"propersupersetof", Quz_RelationProperSupersetOf},
        {">", Quz_RelationProperSupersetOf},
        {"subsetof", Quz_RelationSubsetOf},
        {"<=", Quz_RelationSubsetOf},
        {"supersetof", Quz_RelationSupersetOf},
        {">=", Quz_RelationSupersetOf},
        {nullptr, nullptr},
    };
    Quz_Relation *r1;
    if (!Quz_CheckArgs(interp, objv, objc == 5, "relation1 compareop relation2") ||
        (r1 = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    DistinctArgs args(objc, objv);
    int index;
    if (Tcl_GetIndexFromObjStruct(interp, args[3], cmdTable, sizeof(CompareEntry), "compareop", 0, &index) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_Relation *r2 = Quz_RelationObjGet(interp, objv[4]);
    if (r2 == nullptr) {
        return TCL_ERROR;
    }
    // Converting the second argument cannot touch the first unless they are
    // one object, which the second conversion then leaves as it is.
    int answer = cmdTable[index].compare(r1, r2);
    if (answer < 0) {
        Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_IS);
        return Quz_InterpFail(interp, &errorInfo, HEADING_NOT_EQUAL, objv[4]);
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(answer));
    return TCL_OK;
}

int
RelationIsemptyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(Quz_RelationCardinality(relation) == 0));
    return TCL_OK;
}

int
RelationIsnotemptyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(Quz_RelationCardinality(relation) != 0));
    return TCL_OK;
}

int
RelationListCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3 || objc == 4, "relationValue ?attrName?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_LIST);
    int index = 0;
    if (objc == 4) {
        index = attrIndex(interp, relation, objv[3], &errorInfo);
        if (index < 0) {
            return TCL_ERROR;
        }
    } else if (Quz_RelationDegree(relation) != 1) {
        return Quz_InterpFail(interp, &errorInfo, DEGREE_ONE, objv[2]);
    }
    // The values gathered first make the list in one step, each element
    // stored and referenced once.
    int count = Quz_RelationCardinality(relation);
    std::vector<Tcl_Obj *, Quz_StdAllocator<Tcl_Obj *>> values(static_cast<size_t>(count));
    Quz_RelationIter tuples = Quz_RelationBegin(relation);
    for (int i = 0; i < count; ++i) {
        values[i] = tuples[i]->values[index];
    }
    Tcl_SetObjResult(interp, Tcl_NewListObj(count, values.data()));
    return TCL_OK;
}

int
RelationRankCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 5 || objc == 6,
                       "relationValue ?-ascending | -descending? rankAttr newAttr") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_RANK);
    DistinctArgs args(objc, objv);
    int ranked = attrIndex(interp, relation, args[objc - 2], &errorInfo);
    if (ranked < 0) {
        return TCL_ERROR;
    }
    RankType type = rankTypeOf(Quz_TupleHeadingFetch(relation->heading->tupleHeading, ranked));
    if (type == RANK_NONE) {
        return Quz_InterpFail(interp, &errorInfo, BAD_RANK_TYPE, args[objc - 2]);
    }
    Quz_TupleHeading *tupleHeading = headingWithIntAttr(interp, relation, args[objc - 1], &errorInfo);
    if (tupleHeading == nullptr) {
        return TCL_ERROR;
    }
    Quz_RelationOwner result(Quz_RelationNew(Quz_RelationHeadingExtend(relation->heading, tupleHeading, 0)));
    int index = 0;
    if (objc == 6 && Tcl_GetIndexFromObjStruct(interp, args[3], orderOptions, sizeof(OrderOption), "ordering", 0,
                                               &index) != TCL_OK) {
        return TCL_ERROR;
    }
    std::vector<int> ranks;
    if (rankValues(interp, relation, ranked, type, orderOptions[index].descending, &ranks) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_RelationReserve(result.get(), Quz_RelationCardinality(relation));
    for (int i = 0; i < Quz_RelationCardinality(relation); ++i) {
        pushBackNumbered(result.get(), Quz_RelationTupleAt(relation, i), ranks[i]);
    }
    return setRelationResult(interp, result.release());
}

// reidentify: a tuple that the new identifiers reject would otherwise be
// lost without a word, so it fails the command with DUPLICATE_TUPLE.
int
RelationReidentifyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 4, "relationValue id1 ?id2 id3 ... ?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_REIDENTIFY);
    DistinctArgs args(objc, objv);
    Quz_RelationHeading *heading = Quz_RelationHeadingNew(relation->heading->tupleHeading, objc - 3);
    for (int i = 3; i < objc; ++i) {
        if (Quz_RelationHeadingNewIdFromObj(interp, heading, i - 3, args[i], &errorInfo) != TCL_OK) {
            Quz_RelationHeadingDelete(heading);
            return TCL_ERROR;
        }
    }
    Quz_Relation *result = Quz_RelationNew(heading);
    Quz_RelationReserve(result, Quz_RelationCardinality(relation));
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        if (!Quz_RelationPushBack(result, *t, nullptr)) {
            // The parameter is the tuple's name-value list, as create reports it.
            char *text = Quz_TupleValueStringOf(*t);
            if (text != nullptr) {
                text[std::strlen(text) - 1] = '\0';
            }
            Quz_ErrorInfoSetError(&errorInfo, DUPLICATE_TUPLE, text ? text + 1 : quzTextTooLong);
            Tcl_Free(text);
            Quz_RelationDelete(result);
            return Quz_InterpFail(interp, &errorInfo);
        }
    }
    return setRelationResult(interp, result);
}

int
RelationRenameCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "relationValue ?oldname newname ... ?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_RENAME);
    if (objc % 2 == 0) {
        return Quz_InterpFail(interp, &errorInfo, BAD_PAIRS_LIST, "oldname / newname arguments must be given in pairs");
    }
    Quz_Relation *copy = Quz_RelationDup(relation);
    for (int i = 3; i < objc; i += 2) {
        if (!Quz_RelationRenameAttribute(copy, Tcl_GetString(objv[i]), Tcl_GetString(objv[i + 1]), &errorInfo)) {
            Quz_RelationDelete(copy);
            return Quz_InterpFail(interp, &errorInfo);
        }
    }
    return setRelationResult(interp, copy);
}

// summarize: one tuple per tuple of the per relation, gaining the values of
// the expressions evaluated with the relation of its matching tuples in the
// variable named by the third argument.
int
RelationSummarizeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    Quz_Relation *per;
    if (!Quz_CheckArgs(interp, objv, objc >= 5,
                       "relationValue perRelation relationVarName ?attr1 type1 expr1 ... attrN typeN exprN?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr ||
        (per = Quz_RelationObjGet(interp, objv[3])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_SUMMARIZE);
    Quz_JoinMapOwner joinMap(Quz_JoinMapNew(Quz_RelationDegree(per), Quz_RelationCardinality(relation)));
    if (Quz_TupleHeadingCommonAttributes(per->heading->tupleHeading, relation->heading->tupleHeading,
                                         joinMap.get()) != Quz_RelationDegree(per)) {
        return Quz_InterpFail(interp, &errorInfo, NOT_A_PROJECTION, objv[3]);
    }
    ComputedAttrs computed;
    if (computed.define(interp, per->heading->tupleHeading, objc - 5, objv + 5, &errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_RelationOwner result(Quz_RelationNew(Quz_RelationHeadingExtend(per->heading, computed.heading(), 0)));
    Quz_RelationReserve(result.get(), Quz_RelationCardinality(per));
    // Each group is owned until its relation object is made, so that an
    // error part way deletes the groups not yet reached.
    Quz_RelationVector groups = Quz_RelationExtractMatching(per, relation, joinMap.get());
    std::vector<Quz_RelationOwner, Quz_StdAllocator<Quz_RelationOwner>> matches(groups.begin(), groups.end());
    Quz_RelationHold hold(per);
    Quz_HeldWord name(objv[4]);
    Quz_LoopVariable relationVar(interp, name.get(), Quz_LoopVariable::UNSET_UNTOUCHED);
    for (int i = 0; i < hold.cardinality(); ++i) {
        Quz_ObjRef value(Quz_RelationObjNew(matches[i].release()));
        if (!relationVar.set(value.get())) {
            return TCL_ERROR;
        }
        Quz_Tuple *summary = computed.compute(interp, hold.at(i), &errorInfo);
        if (summary == nullptr) {
            return TCL_ERROR;
        }
        Quz_RelationAppendUnique(result.get(), summary);
    }
    return setRelationResult(interp, result.release());
}

int
RelationTagCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    enum { TAG_ASCENDING, TAG_DESCENDING, TAG_WITHIN };
    struct TagOption {
        const char *name;
        int value;
    };
    static constexpr TagOption optTable[] = {
        {"-ascending", TAG_ASCENDING},
        {"-descending", TAG_DESCENDING},
        {"-within", TAG_WITHIN},
        {nullptr, 0},
    };
    static constexpr char usage[] =
        "relation ?-ascending | -descending sort-attr-list? ?-within idsubset-list? attrName";
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 4 && objc <= 8, usage) ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_TAG);
    DistinctArgs args(objc, objv);
    Quz_TupleHeading *tupleHeading = headingWithIntAttr(interp, relation, args[objc - 1], &errorInfo);
    if (tupleHeading == nullptr) {
        return TCL_ERROR;
    }
    Quz_TupleHeadingRef headingHold(tupleHeading);
    Quz_IntVectorOwner order, within;
    // Each option takes the word after it, so with an odd count of words
    // the last option takes the tag attribute's name.
    for (int i = 3, remaining = objc - 4; remaining > 0; i += 2, remaining -= 2) {
        int index;
        if (Tcl_GetIndexFromObjStruct(interp, args[i], optTable, sizeof(TagOption), "tag option", 0, &index) !=
            TCL_OK) {
            return TCL_ERROR;
        }
        // The option's attribute list; for a sort option it is replaced by
        // the visiting order that it sorts by.
        int option = optTable[index].value;
        Quz_IntVectorOwner &attrs = option == TAG_WITHIN ? within : order;
        if (attrs.get() != nullptr) {
            Tcl_WrongNumArgs(interp, 2, objv, usage);
            return TCL_ERROR;
        }
        attrs.reset(Quz_TupleHeadingAttrsFromObj(relation->heading->tupleHeading, interp, args[i + 1]));
        if (attrs.get() == nullptr) {
            return TCL_ERROR;
        }
        switch (option) {
        case TAG_ASCENDING:
        case TAG_DESCENDING:
            attrs.reset(Quz_RelationSort(relation, attrs.get(), option == TAG_DESCENDING));
            break;
        case TAG_WITHIN:
            if (!Quz_RelationHeadingIdOneShort(relation->heading, within.get())) {
                return Quz_InterpFail(interp, &errorInfo, WITHIN_NOT_SUBSET, args[i + 1]);
            }
            break;
        default:
            // Its text is fixed word for word, the older name in it too, so
            // it does not go through QUZ_PANIC.
            Tcl_Panic("Quz_TagCmd: unknown option, \"%d\"", option);
        }
    }
    Quz_RelationOwner result(Quz_RelationNew(Quz_RelationHeadingTag(relation->heading, tupleHeading, within.get())));
    int n = Quz_RelationCardinality(relation);
    Quz_RelationReserve(result.get(), n);
    const int *withinAt = within ? Quz_IntVectorBegin(within.get()) : nullptr;
    int withinCount = within ? Quz_IntVectorSize(within.get()) : 0;
    Quz_KeyIndex groups(within && Quz_KeyIndexIntegerKeys(relation->heading->tupleHeading, withinAt, withinCount));
    std::vector<int> counts;   // by -within group: the tags given so far
    for (int k = 0; k < n; ++k) {
        Quz_Tuple *tuple = Quz_RelationTupleAt(relation, order ? Quz_IntVectorFetch(order.get(), k) : k);
        int tag = k;
        if (within.get() != nullptr) {
            bool isNew;
            int group = groups.add(tuple, withinAt, withinCount, &isNew);
            if (isNew) {
                counts.push_back(0);
            }
            tag = counts[group]++;
        }
        pushBackNumbered(result.get(), tuple, tag);
    }
    return setRelationResult(interp, result.release());
}

int
RelationTupleCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relationValue") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_TUPLE);
    if (cardinalityOne(interp, relation, objv[2], &errorInfo) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Quz_TupleObjNew(Quz_TupleDup(*Quz_RelationBegin(relation))));
    return TCL_OK;
}

// --- Algebra ---------------------------------------------------------------

// Folds the relations objv[2], objv[3], ... from the left with `combine`,
// which gives null when a step fails; `fail` then publishes the error of
// the step whose right operand is the given argument.
template <typename Combine, typename Fail>
int
foldRelations(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Combine combine, Fail fail)
{
    Quz_Relation *first = Quz_RelationObjGet(interp, objv[2]);
    if (first == nullptr) {
        return TCL_ERROR;
    }
    Quz_Relation *second = Quz_RelationObjGet(interp, objv[3]);
    if (second == nullptr) {
        return TCL_ERROR;
    }
    Quz_RelationOwner result(combine(first, second));
    for (int i = 4; i < objc && result.get() != nullptr; ++i) {
        Quz_Relation *next = Quz_RelationObjGet(interp, objv[i]);
        if (next == nullptr) {
            return TCL_ERROR;
        }
        result.reset(combine(result.get(), next));
        if (result.get() == nullptr) {
            return fail(objv[i]);
        }
    }
    if (result.get() == nullptr) {
        return fail(objv[3]);
    }
    return setRelationResult(interp, result.release());
}

// A fold that publishes the error record of the failing step.
template <typename Operator>
int
foldWithRecord(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Quz_OptionId opt, Operator op)
{
    Quz_ErrorInfo errorInfo(CMD_RELATION, opt);
    return foldRelations(
        interp, objc, objv, [&](Quz_Relation *r1, Quz_Relation *r2) { return op(r1, r2, &errorInfo); },
        [&](Tcl_Obj *) { return Quz_InterpFail(interp, &errorInfo); });
}

// join, compose, semijoin and semiminus: objv[2] joined with objv[3], the
// result with the next operand, and so on; each operand from the second on
// may be followed by "-using" and the join attribute list of its step.
// `op` gives null with the record filled when a step fails.
template <typename Operator>
int
joinChain(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], const char *usage, Quz_OptionId opt, Operator op)
{
    Quz_Relation *left;
    Quz_Relation *right;
    if (!Quz_CheckArgs(interp, objv, objc >= 4, usage) ||
        (left = Quz_RelationObjGet(interp, objv[2])) == nullptr ||
        (right = Quz_RelationObjGet(interp, objv[3])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, opt);
    int remaining = objc - 4;
    Tcl_Obj *const *next = objv + 4;
    Quz_RelationOwner result;
    for (;;) {
        if (remaining == 1 && Quz_RelationObjIsUsing(next[0])) {
            Tcl_WrongNumArgs(interp, 2, objv, usage);
            return TCL_ERROR;
        }
        Quz_JoinMapOwner map(Quz_JoinMapNew(0, 0));
        if (Quz_RelationObjParseJoinArgs(interp, &remaining, &next, left, right, map.get(), &errorInfo) != TCL_OK) {
            return TCL_ERROR;
        }
        Quz_Relation *step = op(left, right, map.get(), &errorInfo);
        if (step == nullptr) {
            return Quz_InterpFail(interp, &errorInfo);
        }
        result.reset(step);
        left = step;
        if (remaining <= 0) {
            return setRelationResult(interp, result.release());
        }
        right = Quz_RelationObjGet(interp, *next++);
        --remaining;
        if (right == nullptr) {
            return TCL_ERROR;
        }
    }
}

constexpr char joinUsage[] = "relation1 relation2 ?-using joinAttrs?";

// project and eliminate: the attributes named from objv[3] on, as a set of
// positions in the order given; null with UNKNOWN_ATTR published.
Quz_IntVector *
namedAttrs(Tcl_Interp *interp, Quz_Relation *relation, int objc, Tcl_Obj *const objv[])
{
    return Quz_TupleHeadingAttrsFromVect(relation->heading->tupleHeading, interp, objc - 3, objv + 3);
}

int
RelationComposeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return joinChain(interp, objc, objv, joinUsage, OPT_COMPOSE, Quz_RelationCompose);
}

int
RelationDivideCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *dividend;
    Quz_Relation *divisor;
    Quz_Relation *mediator;
    if (!Quz_CheckArgs(interp, objv, objc == 5, "dividend divisor mediator") ||
        (dividend = Quz_RelationObjGet(interp, objv[2])) == nullptr ||
        (divisor = Quz_RelationObjGet(interp, objv[3])) == nullptr ||
        (mediator = Quz_RelationObjGet(interp, objv[4])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_DIVIDE);
    Quz_Relation *quotient = Quz_RelationDivide(dividend, divisor, mediator, &errorInfo);
    if (quotient == nullptr) {
        return Quz_InterpFail(interp, &errorInfo);
    }
    return setRelationResult(interp, quotient);
}

int
RelationEliminateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "relationValue ?attr ... ?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_IntVectorOwner named(namedAttrs(interp, relation, objc, objv));
    if (named.get() == nullptr) {
        return TCL_ERROR;
    }
    Quz_IntVectorOwner kept(Quz_IntVectorSetComplement(named.get(), Quz_RelationDegree(relation)));
    return setRelationResult(interp, Quz_RelationProject(relation, kept.get()));
}

// group: an unknown name, grouping every attribute, a new name that a
// remaining attribute has, or a type nested too deeply is refused.
int
RelationGroupCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 4, "relation newattribute ?attr1 attr2 ...?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_GROUP);
    Quz_TupleHeading *heading = relation->heading->tupleHeading;
    Quz_IntVectorOwner grouped(Quz_IntVectorNewEmpty(objc - 4));
    int depth = 1;
    for (int i = 4; i < objc; ++i) {
        int index = Quz_TupleHeadingIndexOf(heading, Tcl_GetString(objv[i]));
        if (index < 0) {
            return Quz_InterpFail(interp, &errorInfo, UNKNOWN_ATTR, objv[i]);
        }
        Quz_IntVectorSetAdd(grouped.get(), index);
        depth = std::max(depth, 1 + Quz_AttributeNestingDepth(Quz_TupleHeadingFetch(heading, index)));
    }
    if (Quz_IntVectorSize(grouped.get()) >= Quz_TupleHeadingSize(heading)) {
        return Quz_InterpFail(interp, &errorInfo, TOO_MANY_ATTRS, "attempt to group all attributes in the relation");
    }
    int clash = Quz_TupleHeadingIndexOf(heading, Tcl_GetString(objv[3]));
    if (clash >= 0 && Quz_IntVectorIndexOf(grouped.get(), clash) < 0) {
        return Quz_InterpFail(interp, &errorInfo, DUPLICATE_ATTR, objv[3]);
    }
    if (depth > QUZ_MAX_NESTING) {
        return Quz_InterpFail(interp, &errorInfo, HEADING_ERR, relationKeyword);
    }
    return setRelationResult(interp, Quz_RelationGroup(relation, Tcl_GetString(objv[3]), grouped.get()));
}

int
RelationIntersectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (!Quz_CheckArgs(interp, objv, objc >= 4, "relation1 relation2 ?relation3 ...?")) {
        return TCL_ERROR;
    }
    return foldWithRecord(interp, objc, objv, OPT_INTERSECT, Quz_RelationIntersect);
}

int
RelationJoinCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return joinChain(interp, objc, objv, "relation1 relation2 ?-using joinAttrs relation3 ... ?", OPT_JOIN,
                     Quz_RelationJoin);
}

int
RelationMinusCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (!Quz_CheckArgs(interp, objv, objc == 4, "relation1 relation2")) {
        return TCL_ERROR;
    }
    return foldWithRecord(interp, objc, objv, OPT_MINUS, Quz_RelationMinus);
}

int
RelationProjectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 3, "relationValue ?attr ... ?") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_IntVectorOwner named(namedAttrs(interp, relation, objc, objv));
    if (named.get() == nullptr) {
        return TCL_ERROR;
    }
    return setRelationResult(interp, Quz_RelationProject(relation, named.get()));
}

int
RelationSemijoinCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return joinChain(interp, objc, objv, joinUsage, OPT_SEMIJOIN,
                     [](Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, Quz_ErrorInfo *) {
                         return Quz_RelationSemiJoin(left, right, map);
                     });
}

int
RelationSemiminusCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return joinChain(interp, objc, objv, joinUsage, OPT_SEMIMINUS,
                     [](Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map, Quz_ErrorInfo *) {
                         return Quz_RelationSemiMinus(left, right, map);
                     });
}

int
RelationTcloseCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 3, "relation") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_TCLOSE);
    Quz_TupleHeading *heading = relation->heading->tupleHeading;
    if (Quz_RelationDegree(relation) != 2) {
        return Quz_InterpFail(interp, &errorInfo, DEGREE_TWO, objv[2]);
    }
    if (!Quz_AttributeTypeEqual(Quz_TupleHeadingFetch(heading, 0), Quz_TupleHeadingFetch(heading, 1))) {
        return Quz_InterpFail(interp, &errorInfo, TYPE_MISMATCH, objv[2]);
    }
    return setRelationResult(interp, Quz_RelationTclose(relation));
}

int
RelationTimesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (!Quz_CheckArgs(interp, objv, objc >= 4, "relation1 relation2 ?relation3 ...?")) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_TIMES);
    return foldRelations(interp, objc, objv, Quz_RelationTimes, [&](Tcl_Obj *right) {
        return Quz_InterpFail(interp, &errorInfo, DUPLICATE_ATTR, right);
    });
}

int
RelationUngroupCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 4, "relation attribute") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_UNGROUP);
    Quz_Relation *result = Quz_RelationUngroup(relation, Tcl_GetString(objv[3]), &errorInfo);
    if (result == nullptr) {
        return Quz_InterpFail(interp, &errorInfo);
    }
    return setRelationResult(interp, result);
}

int
RelationUnionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (!Quz_CheckArgs(interp, objv, objc >= 4, "relation1 relation2 ?relation3 ...?")) {
        return TCL_ERROR;
    }
    return foldWithRecord(interp, objc, objv, OPT_UNION, Quz_RelationUnion);
}

// --- Iteration -------------------------------------------------------------
//
// The loops walk a hold on the relation, since their scripts may shimmer,
// replace or unset the argument. Their variables are Quz_LoopVariables.

// foreach: each tuple in turn, as a relation of one tuple, in the variable.
// Over an empty relation the variable is never touched.
int
RelationForeachCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc >= 5 && objc <= 7,
                       "tupleVarName relationValue ?-ascending | -descending? ?attr-list?script") ||
        (relation = Quz_RelationObjGet(interp, objv[3])) == nullptr) {
        return TCL_ERROR;
    }
    int descending = 0;
    if (objc == 7) {
        Quz_HeldWord keyword(objv[4], objv[3]);
        int index;
        if (Tcl_GetIndexFromObjStruct(interp, keyword.get(), orderOptions, sizeof(OrderOption), "ordering", 0,
                                      &index) != TCL_OK) {
            return TCL_ERROR;
        }
        descending = orderOptions[index].descending;
    }
    Quz_IntVectorOwner order;
    if (objc >= 6) {
        Quz_HeldWord attrList(objv[objc - 2], objv[3]);
        Quz_IntVectorOwner attrs(Quz_TupleHeadingAttrsFromObj(relation->heading->tupleHeading, interp, attrList.get()));
        if (attrs.get() == nullptr) {
            return TCL_ERROR;
        }
        order.reset(Quz_RelationSort(relation, attrs.get(), descending));
    }
    Tcl_ResetResult(interp);
    if (Quz_RelationCardinality(relation) == 0) {
        return TCL_OK;
    }
    Quz_RelationHold hold(relation);
    Quz_ObjRef relationObj(objv[3]), script(objv[objc - 1]);
    Quz_LoopVariable tupleVar(interp, objv[2], Quz_LoopVariable::UNSET_UNTOUCHED);
    int status = TCL_OK;
    for (int i = 0; i < hold.cardinality(); ++i) {
        Quz_Relation *one = Quz_RelationNew(hold.heading());
        Quz_RelationReserve(one, 1);
        Quz_RelationAppendUnique(one, hold.at(order.get() ? Quz_IntVectorFetch(order.get(), i) : i));
        Quz_ObjRef value(Quz_RelationObjNew(one));
        if (!tupleVar.set(value.get())) {
            status = TCL_ERROR;
            break;
        }
        status = Tcl_EvalObjEx(interp, script.get(), 0);
        if (status == TCL_CONTINUE) {
            status = TCL_OK;
        } else if (status == TCL_BREAK) {
            status = TCL_OK;
            break;
        } else if (status == TCL_ERROR) {
            char line[64];
            std::snprintf(line, sizeof(line), "\n    (\"relation foreach\" body line %d)", Tcl_GetErrorLine(interp));
            Tcl_AddObjErrorInfo(interp, line, -1);
            break;
        } else if (status != TCL_OK) {
            break;
        }
    }
    return status;
}

// Runs the restriction loop of restrict and restrictwith: for each tuple of
// `relation`, the native evaluation decides, or `bind` sets the loop
// variables and Tcl's evaluation of the expression decides.
// Results:
//     TCL_OK with the relation of the tuples that pass set as the result,
//     or TCL_ERROR with Tcl's message.
template <typename Bind>
int
restrictLoop(Tcl_Interp *interp, Quz_Relation *relation, Tcl_Obj *exprObj, Quz_ExprLoop &native, Bind bind)
{
    Quz_ObjRef expr(exprObj);
    Quz_RelationOwner result(Quz_RelationNew(relation->heading));
    TupleWalk tuples(relation);
    for (int i = 0; i < tuples.size(); ++i) {
        tuples.prefetch(i, native);
        Quz_Tuple *tuple = tuples.at(i);
        int pass = native.test(tuple);
        if (pass < 0) {
            tuples.hold();
            if (!bind(tuple) || Tcl_ExprBooleanObj(interp, expr.get(), &pass) != TCL_OK) {
                return TCL_ERROR;
            }
        }
        if (pass) {
            Quz_RelationAppendUnique(result.get(), tuple);
        }
    }
    if (!native.finish(bind)) {
        return TCL_ERROR;
    }
    return setRelationResult(interp, result.release());
}

int
RelationRestrictCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 5, "relValue tupleVarName expr") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_LoopVariable tupleVar(interp, objv[3], Quz_LoopVariable::UNSET_UNTOUCHED);
    Quz_ExprLoop native(interp, relation->heading->tupleHeading, Quz_RelationCardinality(relation), objv[3]);
    native.add(objv[4], false);
    return restrictLoop(interp, relation, objv[4], native, [&](Quz_Tuple *tuple) {
        Quz_ObjRef value(Quz_TupleObjNew(tuple));
        return tupleVar.set(value.get());
    });
}

// restrictwith: each attribute in a variable of its own name. The name
// objects are made once, so that Tcl keeps its lookup of each variable.
// Each attribute's variable ends as a Quz_LoopVariable does: unset, unless its
// last set failed or, never set, it is an array. Over an empty relation no
// variable is set; on a failed set in the first tuple, the variables of
// the attributes after it are not set either.
int
RelationRestrictWithCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (!Quz_CheckArgs(interp, objv, objc == 4, "relValue expr") ||
        (relation = Quz_RelationObjGet(interp, objv[2])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_TupleHeading *heading = relation->heading->tupleHeading;
    int degree = Quz_TupleHeadingSize(heading);
    std::vector<Quz_LoopVariable> attrVars;
    attrVars.reserve(degree);
    for (int a = 0; a < degree; ++a) {
        attrVars.emplace_back(interp, Tcl_NewStringObj(Quz_TupleHeadingFetch(heading, a)->name, -1),
                              Quz_LoopVariable::UNSET_UNTOUCHED);
    }
    Quz_ExprLoop native(interp, heading, Quz_RelationCardinality(relation), nullptr);
    native.add(objv[3], false);
    return restrictLoop(interp, relation, objv[3], native, [&](Quz_Tuple *tuple) {
        for (int a = 0; a < degree; ++a) {
            if (!attrVars[a].set(tuple->values[a])) {
                return false;
            }
        }
        return true;
    });
}


constexpr Quz_CmdTableEntry cmdTable[] = {
    {"array", RelationArrayCmd},
    {"assign", RelationAssignCmd},
    {"attributes", RelationAttributesCmd},
    {"body", RelationBodyCmd},
    {"cardinality", RelationCardinalityCmd},
    {"choose", RelationChooseCmd},
    {"compose", RelationComposeCmd},
    {"create", RelationCreateCmd},
    {"degree", RelationDegreeCmd},
    {"dict", RelationDictCmd},
    {"divide", RelationDivideCmd},
    {"eliminate", RelationEliminateCmd},
    {"emptyof", RelationEmptyofCmd},
    {"extend", RelationExtendCmd},
    {"extract", RelationExtractCmd},
    {"foreach", RelationForeachCmd},
    {"group", RelationGroupCmd},
    {"heading", RelationHeadingCmd},
    {"identifiers", RelationIdentifiersCmd},
    {"include", RelationIncludeCmd},
    {"intersect", RelationIntersectCmd},
    {"is", RelationIsCmd},
    {"isempty", RelationIsemptyCmd},
    {"isnotempty", RelationIsnotemptyCmd},
    {"join", RelationJoinCmd},
    {"list", RelationListCmd},
    {"minus", RelationMinusCmd},
    {"project", RelationProjectCmd},
    {"rank", RelationRankCmd},
    {"reidentify", RelationReidentifyCmd},
    {"rename", RelationRenameCmd},
    {"restrict", RelationRestrictCmd},
    {"restrictwith", RelationRestrictWithCmd},
    {"semijoin", RelationSemijoinCmd},
    {"semiminus", RelationSemiminusCmd},
    {"summarize", RelationSummarizeCmd},
    {"tag", RelationTagCmd},
    {"tclose", RelationTcloseCmd},
    {"times", RelationTimesCmd},
    {"tuple", RelationTupleCmd},
    {"ungroup", RelationUngroupCmd},
    {"union", RelationUnionCmd},
    {nullptr, nullptr},
};

} // namespace

int
relationCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Quz_DispatchSubcommand(cmdTable, interp, objc, objv);
}
