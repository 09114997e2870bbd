// quz_relvarhook.cpp --
//
//     The relvar hook's command prefix and the records of a commit. A
//     relvar's records replay its log: each insertion, erasure and update
//     as it was made, up to its first replacement of the whole value (set,
//     and union, intersect or minus with set traces); from there, the
//     difference between the value that replacement found and the value
//     now. The difference keeps each row where it was while the tuples that
//     both values hold (by the first identifier) stand in the same order and
//     the new ones after them; otherwise the value is rewritten whole.

#include "quz_relvarhook.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "quz_attribute.h"
#include "quz_memory.h"
#include "quz_relationobj.h"
#include "quz_relvar.h"
#include "quz_tuple.h"
#include "quz_tupleheading.h"

namespace {

// The command prefix of an interpreter's hook.
struct HookScript {
    Tcl_Obj *prefix;   // one reference
};

void
hookScriptFree(ClientData clientData)
{
    HookScript *script = static_cast<HookScript *>(clientData);
    Tcl_DecrRefCount(script->prefix);
    Quz_Free(script);
}

// How an attribute's values are bound: SQLite's binding binds a value by
// its Tcl type, so a text column is given strings only.
enum ColumnKind { COLUMN_TEXT, COLUMN_INT, COLUMN_DOUBLE };

using ColumnKinds = std::vector<ColumnKind, Quz_StdAllocator<ColumnKind>>;

ColumnKinds
columnKinds(Quz_TupleHeading *heading)
{
    ColumnKinds kinds;
    for (Quz_Attribute **a = heading->start; a != heading->finish; ++a) {
        const char *type = (*a)->typeName;
        bool tcl = (*a)->attrType == Tcl_Type;
        kinds.push_back(tcl && std::strcmp(type, "int") == 0      ? COLUMN_INT
                        : tcl && std::strcmp(type, "double") == 0 ? COLUMN_DOUBLE
                                                                  : COLUMN_TEXT);
    }
    return kinds;
}

Tcl_Obj *
sqlValue(Tcl_Obj *value, ColumnKind kind)
{
    static const Tcl_ObjType *doubleType = Tcl_GetObjType("double");
    switch (kind) {
    case COLUMN_INT:
        return value;
    case COLUMN_DOUBLE:
        // The binding would bind a NaN as a double, which SQLite stores as
        // NULL.
        if (value->typePtr == doubleType && std::isnan(value->internalRep.doubleValue)) {
            return Tcl_NewStringObj("NaN", 3);
        }
        return value;
    case COLUMN_TEXT:
        break;
    }
    if (value->typePtr == nullptr) {
        return value;
    }
    int length;
    const char *text = Tcl_GetStringFromObj(value, &length);
    return Tcl_NewStringObj(text, length);
}

Tcl_Obj *
sqlValues(Quz_Tuple *tuple, const ColumnKinds &kinds)
{
    Tcl_Obj *values = Tcl_NewListObj(0, nullptr);
    for (size_t i = 0; i < kinds.size(); ++i) {
        Tcl_ListObjAppendElement(nullptr, values, sqlValue(tuple->values[i], kinds[i]));
    }
    return values;
}

// The records of one relvar, appended to a list.
class Records {
public:
    Records(Tcl_Obj *list, Quz_Relvar *relvar)
        : list_(list), name_(Tcl_NewStringObj(relvar->name, -1)),
          kinds_(columnKinds(Quz_RelvarRelation(relvar)->heading->tupleHeading))
    {
        Tcl_IncrRefCount(name_);
    }
    ~Records() { Tcl_DecrRefCount(name_); }
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;

    void
    add(const char *kind, Quz_Tuple *first, Quz_Tuple *second)
    {
        insertedRows_ = nullptr;
        append(kind, first == nullptr ? Tcl_NewObj() : sqlValues(first, kinds_),
               second == nullptr ? Tcl_NewObj() : sqlValues(second, kinds_));
    }

    // An insertion joins the rows of the record before when that is one.
    void
    insert(Quz_Tuple *tuple)
    {
        if (insertedRows_ == nullptr) {
            insertedRows_ = Tcl_NewListObj(0, nullptr);
            append("insert", insertedRows_, Tcl_NewObj());
        }
        Tcl_ListObjAppendElement(nullptr, insertedRows_, sqlValues(tuple, kinds_));
    }

    void
    replay(const Quz_RelvarChange &change)
    {
        switch (change.kind) {
        case RELVAR_INSERT:
            insert(change.newTuple);
            break;
        case RELVAR_ERASE:
            add("delete", change.oldTuple, nullptr);
            break;
        case RELVAR_UPDATE:
            add("update", change.oldTuple, change.newTuple);
            break;
        case RELVAR_REPLACE:
            break;
        }
    }

    void difference(Quz_Relation *before, Quz_Relation *after);

private:
    void
    append(const char *kind, Tcl_Obj *first, Tcl_Obj *second)
    {
        Tcl_Obj *words[] = {Tcl_NewStringObj(kind, -1), name_, first, second};
        Tcl_ListObjReplace(nullptr, list_, INT_MAX, 0, 4, words);
    }

    Tcl_Obj *list_;
    Tcl_Obj *name_;
    ColumnKinds kinds_;
    Tcl_Obj *insertedRows_ = nullptr;   // the rows of the last record, an insertion; or null
};

using Tuples = std::vector<Quz_Tuple *, Quz_StdAllocator<Quz_Tuple *>>;

void
Records::difference(Quz_Relation *before, Quz_Relation *after)
{
    Tuples changed;   // pairs: before, after
    Tuples added;
    bool inOrder = true;
    int lastKept = -1;
    for (int slot = 0; slot < Quz_RelationSlotCount(after); ++slot) {
        Quz_Tuple *tuple = Quz_RelationSlotTuple(after, slot);
        if (tuple == nullptr) {
            continue;
        }
        int was = Quz_RelationFindSlot(before, 0, tuple, nullptr);
        if (was < 0) {
            added.push_back(tuple);
            continue;
        }
        inOrder = inOrder && added.empty() && was > lastKept;
        lastKept = was;
        Quz_Tuple *old = Quz_RelationSlotTuple(before, was);
        if (old != tuple && !Quz_TupleEqual(old, tuple)) {
            changed.push_back(old);
            changed.push_back(tuple);
        }
    }
    if (!inOrder) {
        add("rewrite", nullptr, nullptr);
        return;
    }
    for (int slot = 0; slot < Quz_RelationSlotCount(before); ++slot) {
        Quz_Tuple *tuple = Quz_RelationSlotTuple(before, slot);
        if (tuple != nullptr && Quz_RelationFindSlot(after, 0, tuple, nullptr) < 0) {
            add("delete", tuple, nullptr);
        }
    }
    for (size_t i = 0; i < changed.size(); i += 2) {
        add("update", changed[i], changed[i + 1]);
    }
    for (Quz_Tuple *tuple : added) {
        insert(tuple);
    }
}

// The records of a commit: for each relvar it changed, the replay of its
// log up to its first replacement, then the difference from there.
Tcl_Obj *
commitRecords(const Quz_RelvarHookCall &call)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    if (call.trans != nullptr) {
        Quz_PtrVector *modified = call.trans->modifiedRelvars;
        for (Quz_PtrVectorIter r = Quz_PtrVectorBegin(modified); r != Quz_PtrVectorEnd(modified); ++r) {
            Quz_Relvar *relvar = static_cast<Quz_Relvar *>(*r);
            Quz_RelvarLog *log = Quz_RelvarInnermostLog(relvar);
            if (log->count == 0) {
                continue;
            }
            if (Tcl_ConvertToType(nullptr, relvar->relObj, &Quz_RelationObjType) != TCL_OK) {
                // Its text no longer reads back: the writer reads the value.
                Tcl_Obj *words[] = {Tcl_NewStringObj("rewrite", -1), Tcl_NewStringObj(relvar->name, -1),
                                    Tcl_NewObj(), Tcl_NewObj()};
                Tcl_ListObjReplace(nullptr, list, INT_MAX, 0, 4, words);
                continue;
            }
            Records records(list, relvar);
            int i = 0;
            for (; i < log->count && log->changes[i].kind != RELVAR_REPLACE; ++i) {
                records.replay(log->changes[i]);
            }
            if (i < log->count) {
                records.difference(log->changes[i].oldRelation, Quz_RelvarSlots(relvar));
            }
        }
    }
    if (call.deletedConstraints != nullptr) {
        int count;
        Tcl_Obj **names;
        Tcl_ListObjGetElements(nullptr, call.deletedConstraints, &count, &names);
        for (int i = 0; i < count; ++i) {
            Tcl_Obj *words[] = {Tcl_NewStringObj("deleteconstraint", -1), Tcl_NewObj(), names[i], Tcl_NewObj()};
            Tcl_ListObjReplace(nullptr, list, INT_MAX, 0, 4, words);
        }
    }
    return list;
}

// The words after the prefix for one event.
void
eventWords(const Quz_RelvarHookCall &call, Tcl_Obj *command)
{
    static constexpr const char *words[] = {"commit", "rollback", "create", "unset", "constraint",
                                            "deleteconstraint"};
    Tcl_ListObjAppendElement(nullptr, command, Tcl_NewStringObj(words[call.event], -1));
    switch (call.event) {
    case RELVAR_HOOK_COMMIT:
    case RELVAR_HOOK_ROLLBACK:
        Tcl_ListObjAppendElement(nullptr, command, commitRecords(call));
        break;
    case RELVAR_HOOK_CREATE:
        Tcl_ListObjAppendElement(nullptr, command, Tcl_NewStringObj(call.name, -1));
        Tcl_ListObjAppendElement(nullptr, command, Quz_RelationObjNew(Quz_RelationNew(call.heading)));
        break;
    case RELVAR_HOOK_UNSET:
    case RELVAR_HOOK_CONSTRAINT_CREATE:
    case RELVAR_HOOK_CONSTRAINT_DELETE:
        Tcl_ListObjAppendElement(nullptr, command, Tcl_NewStringObj(call.name, -1));
        break;
    }
}

int
runHookScript(ClientData clientData, Tcl_Interp *interp, const Quz_RelvarHookCall *call)
{
    HookScript *script = static_cast<HookScript *>(clientData);
    Tcl_Obj *command = Tcl_DuplicateObj(script->prefix);
    Tcl_IncrRefCount(command);
    eventWords(*call, command);
    int status = Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(command);
    if (status == TCL_ERROR) {
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

} // namespace

int
Quz_RelvarHookCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?commandPrefix?");
        return TCL_ERROR;
    }
    Quz_RelvarInfo *info = static_cast<Quz_RelvarInfo *>(Tcl_GetAssocData(interp, "quz", nullptr));
    if (objc == 2) {
        if (Quz_RelvarSchemaLocked(info)) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj("can't set the relvar hook inside a transaction", -1));
            return TCL_ERROR;
        }
        int length;
        if (Tcl_ListObjLength(interp, objv[1], &length) != TCL_OK) {
            return TCL_ERROR;
        }
        Quz_RelvarHook hook{nullptr, nullptr, nullptr};
        if (length > 0) {
            HookScript *script = static_cast<HookScript *>(Quz_Alloc(sizeof(HookScript)));
            script->prefix = objv[1];
            Tcl_IncrRefCount(script->prefix);
            hook = Quz_RelvarHook{runHookScript, hookScriptFree, script};
        }
        Quz_RelvarSetHook(info, hook);
    }
    if (info->hook.proc == runHookScript) {
        Tcl_SetObjResult(interp, static_cast<HookScript *>(info->hook.clientData)->prefix);
    } else {
        Tcl_ResetResult(interp);
    }
    return TCL_OK;
}
