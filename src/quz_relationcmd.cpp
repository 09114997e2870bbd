// quz_relationcmd.cpp --
//
//     The ::quz::relation ensemble and its subcommand procedures. Each checks
//     its argument count, converts its relation arguments in order, calls the
//     value-level operations with one error record and sets a new value as
//     the result. Relation values are never changed in place.

#include "quz_relationcmd.h"

#include <cstring>
#include <vector>

#include "quz_cmdtable.h"
#include "quz_relationobj.h"
#include "quz_tupleobj.h"

namespace {

struct OrderOption {
    const char *name;
    int descending;
};

// Ordering keywords of the subcommands that sort.
[[maybe_unused]] constexpr OrderOption orderOptions[] = {
    {"-ascending", 0},
    {"-descending", 1},
    {nullptr, 0},
};

int
publishError(Tcl_Interp *interp, Quz_OptionId opt, Quz_ErrorKind kind, Tcl_Obj *param)
{
    Quz_InterpErrorInfoObj(interp, CMD_RELATION, opt, kind, param);
    return TCL_ERROR;
}

int
publishErrorText(Tcl_Interp *interp, Quz_OptionId opt, Quz_ErrorKind kind, const char *param)
{
    Quz_InterpErrorInfo(interp, CMD_RELATION, opt, kind, param);
    return TCL_ERROR;
}

int
setRelationResult(Tcl_Interp *interp, Quz_Relation *relation)
{
    Tcl_SetObjResult(interp, Quz_RelationObjNew(relation));
    return TCL_OK;
}

// The arguments from objv[3] on, with any word that is the relation argument
// itself replaced by a copy of its text: reading such a word as a list or a
// variable name must not take the relation away from under the command.
class DistinctArgs {
public:
    DistinctArgs(int objc, Tcl_Obj *const objv[])
    {
        for (int i = 3; i < objc; ++i) {
            Tcl_Obj *arg = objv[i] == objv[2] ? Tcl_NewStringObj(Tcl_GetString(objv[i]), -1) : objv[i];
            Tcl_IncrRefCount(arg);
            args_.push_back(arg);
        }
    }
    ~DistinctArgs()
    {
        for (Tcl_Obj *arg : args_) {
            Tcl_DecrRefCount(arg);
        }
    }
    DistinctArgs(const DistinctArgs &) = delete;
    DistinctArgs &operator=(const DistinctArgs &) = delete;
    // Argument objv[index], index at least 3.
    Tcl_Obj *operator[](int index) const { return args_[index - 3]; }
    Tcl_Obj *const *from(int index) const { return args_.data() + (index - 3); }

private:
    std::vector<Tcl_Obj *> args_;
};

int
cardinalityOne(Tcl_Interp *interp, Quz_Relation *relation, Tcl_Obj *relationObj, Quz_OptionId opt)
{
    if (Quz_RelationCardinality(relation) != 1) {
        return publishError(interp, opt, CARDINALITY_ONE, relationObj);
    }
    return TCL_OK;
}

int
attrIndex(Tcl_Interp *interp, Quz_Relation *relation, Tcl_Obj *nameObj, Quz_OptionId opt)
{
    int index = Quz_TupleHeadingIndexOf(relation->heading->tupleHeading, Tcl_GetString(nameObj));
    if (index < 0) {
        publishError(interp, opt, UNKNOWN_ATTR, nameObj);
    }
    return index;
}

// Key and value attributes of dict and array: named, or implied by a binary
// relation with a single one-attribute identifier.
int
keyValueAttrs(Tcl_Interp *interp, Quz_Relation *relation, Tcl_Obj *relationObj, Tcl_Obj *keyName, Tcl_Obj *valueName,
              Quz_OptionId opt, int *key, int *value)
{
    if (keyName != nullptr) {
        *key = attrIndex(interp, relation, keyName, opt);
        if (*key < 0) {
            return TCL_ERROR;
        }
        *value = attrIndex(interp, relation, valueName, opt);
        return *value < 0 ? TCL_ERROR : TCL_OK;
    }
    Quz_RelationHeading *heading = relation->heading;
    if (Quz_RelationDegree(relation) != 2) {
        return publishError(interp, opt, DEGREE_TWO, relationObj);
    }
    if (heading->idCount != 1) {
        return publishError(interp, opt, SINGLE_IDENTIFIER, relationObj);
    }
    if (Quz_IntVectorSize(heading->identifiers[0]) != 1) {
        return publishError(interp, opt, SINGLE_ATTRIBUTE, relationObj);
    }
    *key = Quz_IntVectorFront(heading->identifiers[0]);
    *value = (*key + 1) % 2;
    return TCL_OK;
}

#define RELATION_ARG(var, index)                                   \
    Quz_Relation *var = Quz_RelationObjGet(interp, objv[index]);   \
    if (var == nullptr) {                                          \
        return TCL_ERROR;                                          \
    }

int
RelationArrayCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc == 4 || objc == 6, "relation arrayName ?keyAttr valueAttr?")
    RELATION_ARG(relation, 2)
    DistinctArgs args(objc, objv);
    int key, value;
    if (keyValueAttrs(interp, relation, objv[2], objc == 6 ? args[4] : nullptr, objc == 6 ? args[5] : nullptr,
                      OPT_ARRAY, &key, &value) != TCL_OK) {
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
    QUZ_CHECK_ARGS(objc >= 3, "relationValue ?attrName | attr-var-list ...?")
    RELATION_ARG(relation, 2)
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_ASSIGN);
    if (cardinalityOne(interp, relation, objv[2], OPT_ASSIGN) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_TupleHold hold(*Quz_RelationBegin(relation));
    DistinctArgs args(objc, objv);
    return Quz_TupleAssignToVars(hold.tuple, interp, objc - 3, args.from(3), &errorInfo);
}

int
RelationAttributesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
    Tcl_SetObjResult(interp, Quz_TupleHeadingNamesObj(relation->heading->tupleHeading));
    return TCL_OK;
}

int
RelationBodyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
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
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
    Tcl_SetObjResult(interp, Tcl_NewIntObj(Quz_RelationCardinality(relation)));
    return TCL_OK;
}

int
RelationChooseCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc >= 5, "relValue attr value ?attr2 value 2 ...?")
    RELATION_ARG(relation, 2)
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_CHOOSE);
    if ((objc - 3) % 2 != 0) {
        return publishErrorText(interp, OPT_CHOOSE, BAD_PAIRS_LIST,
                                "attribute / value arguments must be given in pairs");
    }
    DistinctArgs args(objc, objv);
    int idIndex;
    Quz_Tuple *key = Quz_RelationObjKeyTuple(interp, relation, objc - 3, args.from(3), &idIndex, &errorInfo);
    if (key == nullptr) {
        return TCL_ERROR;
    }
    Quz_RelationIter found = Quz_RelationFindKey(relation, idIndex, key, nullptr);
    Quz_TupleDelete(key);
    Quz_Relation *result = Quz_RelationNew(relation->heading);
    if (found != Quz_RelationEnd(relation)) {
        Quz_RelationReserve(result, 1);
        Quz_RelationPushBack(result, *found, nullptr);
    }
    return setRelationResult(interp, result);
}

int
RelationCreateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc >= 4, "attrs ids ?tuple1 tuple2 ...?")
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_CREATE);
    Quz_RelationHeading *heading = Quz_RelationHeadingNewFromObjs(interp, objv[2], objv[3], &errorInfo);
    if (heading == nullptr) {
        return TCL_ERROR;
    }
    Quz_Relation *relation = Quz_RelationNew(heading);
    Quz_RelationReserve(relation, objc - 4);
    for (int i = 4; i < objc; ++i) {
        if (Quz_RelationInsertTupleValue(relation, interp, objv[i], &errorInfo) != TCL_OK) {
            Quz_RelationDelete(relation);
            return TCL_ERROR;
        }
    }
    return setRelationResult(interp, relation);
}

int
RelationDegreeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
    Tcl_SetObjResult(interp, Tcl_NewIntObj(Quz_RelationDegree(relation)));
    return TCL_OK;
}

int
RelationDictCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc == 3 || objc == 5, "relation ?keyAttr valueAttr?")
    RELATION_ARG(relation, 2)
    int key, value;
    if (keyValueAttrs(interp, relation, objv[2], objc == 5 ? objv[3] : nullptr, objc == 5 ? objv[4] : nullptr,
                      OPT_DICT, &key, &value) != TCL_OK) {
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
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
    return setRelationResult(interp, Quz_RelationNew(relation->heading));
}

int
RelationExtractCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc >= 4, "relationValue attrName ?attrName2 ...?")
    RELATION_ARG(relation, 2)
    if (cardinalityOne(interp, relation, objv[2], OPT_EXTRACT) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_Tuple *tuple = *Quz_RelationBegin(relation);
    std::vector<Tcl_Obj *> values;
    for (int i = 3; i < objc; ++i) {
        int index = attrIndex(interp, relation, objv[i], OPT_EXTRACT);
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
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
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
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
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
    QUZ_CHECK_ARGS(objc >= 3, "relationValue ?name-value-list ...?")
    RELATION_ARG(relation, 2)
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_INCLUDE);
    Quz_Relation *copy = Quz_RelationShallowCopy(relation);
    Quz_RelationReserve(copy, Quz_RelationCardinality(copy) + objc - 3);
    for (int i = 3; i < objc; ++i) {
        if (Quz_RelationInsertTupleValue(copy, interp, objv[i], &errorInfo) != TCL_OK) {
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
    QUZ_CHECK_ARGS(objc == 5, "relation1 compareop relation2")
    RELATION_ARG(r1, 2)
    DistinctArgs args(objc, objv);
    int index;
    if (Tcl_GetIndexFromObjStruct(interp, args[3], cmdTable, sizeof(CompareEntry), "compareop", 0, &index) != TCL_OK) {
        return TCL_ERROR;
    }
    RELATION_ARG(r2, 4)
    // Converting the second argument cannot touch the first unless they are
    // one object, which the second conversion then leaves as it is.
    int answer = cmdTable[index].compare(r1, r2);
    if (answer < 0) {
        return publishError(interp, OPT_IS, HEADING_NOT_EQUAL, objv[4]);
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(answer));
    return TCL_OK;
}

int
RelationIsemptyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(Quz_RelationCardinality(relation) == 0));
    return TCL_OK;
}

int
RelationIsnotemptyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(Quz_RelationCardinality(relation) != 0));
    return TCL_OK;
}

int
RelationListCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc == 3 || objc == 4, "relationValue ?attrName?")
    RELATION_ARG(relation, 2)
    int index = 0;
    if (objc == 4) {
        index = attrIndex(interp, relation, objv[3], OPT_LIST);
        if (index < 0) {
            return TCL_ERROR;
        }
    } else if (Quz_RelationDegree(relation) != 1) {
        return publishError(interp, OPT_LIST, DEGREE_ONE, objv[2]);
    }
    Tcl_Obj *values = Tcl_NewListObj(0, nullptr);
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        Tcl_ListObjAppendElement(nullptr, values, (*t)->values[index]);
    }
    Tcl_SetObjResult(interp, values);
    return TCL_OK;
}

// reidentify: a tuple that the new identifiers reject would otherwise be
// lost without a word, so it fails the command with DUPLICATE_TUPLE.
int
RelationReidentifyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc >= 4, "relationValue id1 ?id2 id3 ... ?")
    RELATION_ARG(relation, 2)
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
            Quz_InterpSetError(interp, &errorInfo);
            return TCL_ERROR;
        }
    }
    return setRelationResult(interp, result);
}

int
RelationRenameCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc >= 3, "relationValue ?oldname newname ... ?")
    RELATION_ARG(relation, 2)
    Quz_ErrorInfo errorInfo(CMD_RELATION, OPT_RENAME);
    if (objc % 2 == 0) {
        return publishErrorText(interp, OPT_RENAME, BAD_PAIRS_LIST, "oldname / newname arguments must be given in pairs");
    }
    Quz_Relation *copy = Quz_RelationDup(relation);
    for (int i = 3; i < objc; i += 2) {
        if (!Quz_RelationRenameAttribute(copy, Tcl_GetString(objv[i]), Tcl_GetString(objv[i + 1]), &errorInfo)) {
            Quz_RelationDelete(copy);
            Quz_InterpSetError(interp, &errorInfo);
            return TCL_ERROR;
        }
    }
    return setRelationResult(interp, copy);
}

int
RelationTupleCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    QUZ_CHECK_ARGS(objc == 3, "relationValue")
    RELATION_ARG(relation, 2)
    if (cardinalityOne(interp, relation, objv[2], OPT_TUPLE) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Quz_TupleObjNew(Quz_TupleDup(*Quz_RelationBegin(relation))));
    return TCL_OK;
}

#undef RELATION_ARG
#undef CHECK_ARGS

constexpr Quz_CmdTableEntry cmdTable[] = {
    {"array", RelationArrayCmd},
    {"assign", RelationAssignCmd},
    {"attributes", RelationAttributesCmd},
    {"body", RelationBodyCmd},
    {"cardinality", RelationCardinalityCmd},
    {"choose", RelationChooseCmd},
    {"create", RelationCreateCmd},
    {"degree", RelationDegreeCmd},
    {"dict", RelationDictCmd},
    {"emptyof", RelationEmptyofCmd},
    {"extract", RelationExtractCmd},
    {"heading", RelationHeadingCmd},
    {"identifiers", RelationIdentifiersCmd},
    {"include", RelationIncludeCmd},
    {"is", RelationIsCmd},
    {"isempty", RelationIsemptyCmd},
    {"isnotempty", RelationIsnotemptyCmd},
    {"list", RelationListCmd},
    {"reidentify", RelationReidentifyCmd},
    {"rename", RelationRenameCmd},
    {"tuple", RelationTupleCmd},
    {nullptr, nullptr},
};

} // namespace

int
relationCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Quz_DispatchSubcommand(cmdTable, interp, objc, objv);
}
