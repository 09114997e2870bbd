// quz_relvarhook.cpp --
//
//     The state of an interpreter's hook (association data): the command
//     prefix, the places of the relvars in the database, the SQLite handle
//     that commits are written through, and whether the attachment is
//     broken. A commit becomes statements (quz_commitsql.h); on SQLite
//     they are run here, through the C library, unless the commit also
//     deleted constraints, whose descriptions the script keeps; otherwise
//     the prefix runs them.

#include "quz_relvarhook.h"

#include <cstring>

#include "quz_commitsql.h"
#include "quz_memory.h"
#include "quz_relationobj.h"
#include "quz_relvar.h"
#include "quz_sqliteexec.h"

namespace {

// Holds what one interpreter's hook needs between calls. Quz_RelvarHookCmd creates it on first use
// and fills it, setPrefix registers runHook with it as client data, and runHook then turns each
// relvar event into a direct SQLite write or a call of the prefix. Places and the SQLite handle
// matter to commits only while a prefix is set, because an empty prefix takes the hook away. The
// object is freed with the interpreter's association data.
struct HookState {
    Tcl_Obj *prefix;          // one reference, or null
    Tcl_HashTable places;     // relvar name -> Quz_SqlPlace *, owned
    Tcl_Obj *sqlite;          // the SQLite handle, or null
    Tcl_Obj *target;          // the attachment's target, named in errors; or null
    int broken;               // a write's outcome was unknown
};

const char stateKey[] = "quz relvar hook";

// Stores a counted reference, or null. The new value is counted before the old one is released, so
// storing the object that the slot already holds cannot free it.
void
setObj(Tcl_Obj **slot, Tcl_Obj *value)
{
    if (value != nullptr) {
        Tcl_IncrRefCount(value);
    }
    if (*slot != nullptr) {
        Tcl_DecrRefCount(*slot);
    }
    *slot = value;
}

// Deleting a Tcl hash table does not free its values, so the places go first. The table is
// initialised again at once and stays usable, which -reset relies on.
void
clearPlaces(HookState *state)
{
    Tcl_HashSearch search;
    for (Tcl_HashEntry *entry = Tcl_FirstHashEntry(&state->places, &search); entry != nullptr;
         entry = Tcl_NextHashEntry(&search)) {
        Quz_SqlPlaceDelete(static_cast<Quz_SqlPlace *>(Tcl_GetHashValue(entry)));
    }
    Tcl_DeleteHashTable(&state->places);
    Tcl_InitHashTable(&state->places, TCL_STRING_KEYS);
}

// Tcl calls this when the association data goes away. clearPlaces leaves a fresh, empty table
// behind, hence the second Tcl_DeleteHashTable.
void
stateDelete(ClientData clientData, Tcl_Interp *)
{
    HookState *state = static_cast<HookState *>(clientData);
    clearPlaces(state);
    Tcl_DeleteHashTable(&state->places);
    setObj(&state->prefix, nullptr);
    setObj(&state->sqlite, nullptr);
    setObj(&state->target, nullptr);
    Quz_Free(state);
}

// The zeroed allocation gives null slots and an unbroken attachment; only the hash table needs its
// own initialisation before use.
HookState *
interpState(Tcl_Interp *interp)
{
    HookState *state = static_cast<HookState *>(Tcl_GetAssocData(interp, stateKey, nullptr));
    if (state == nullptr) {
        state = static_cast<HookState *>(Quz_AllocZero(sizeof(HookState)));
        Tcl_InitHashTable(&state->places, TCL_STRING_KEYS);
        Tcl_SetAssocData(interp, stateKey, stateDelete, state);
    }
    return state;
}

// Has the callback form that Quz_CommitSql takes, with the HookState as client data. Gives null
// for a relvar without a place; a place found still belongs to the table, and a later -place of
// the same name deletes it.
Quz_SqlPlace *
findPlace(ClientData clientData, const char *relvarName)
{
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&static_cast<HookState *>(clientData)->places, relvarName);
    return entry == nullptr ? nullptr : static_cast<Quz_SqlPlace *>(Tcl_GetHashValue(entry));
}

// Fails with the attachment's error: the symbol, the text, and the
// database's message and errorCode (now in the interpreter).
int
attachmentFailed(Tcl_Interp *interp, const char *symbol, const char *text)
{
    // The message is borrowed from the interpreter's result, so it must be read before
    // Tcl_SetObjResult replaces that result. With the text "the database failed" and the message
    // "disk I/O error", the new result reads: the database failed, "disk I/O error".
    Tcl_Obj *message = Tcl_GetObjResult(interp);
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, TCL_ERROR);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1);
    Tcl_Obj *cause = nullptr;
    Tcl_IncrRefCount(key);
    // The cause is borrowed from the options dictionary, which is therefore held until the new
    // errorCode list has taken its own reference. Without an -errorcode entry it stays null and an
    // empty element takes its place.
    Tcl_DictObjGet(nullptr, options, key, &cause);
    Tcl_Obj *errorCode = Tcl_NewListObj(0, nullptr);
    for (const char *word : {"QUZ", "util", "attachment", symbol}) {
        Tcl_ListObjAppendElement(nullptr, errorCode, Tcl_NewStringObj(word, -1));
    }
    Tcl_ListObjAppendElement(nullptr, errorCode, cause != nullptr ? cause : Tcl_NewObj());
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s, \"%s\"", text, Tcl_GetString(message)));
    Tcl_SetObjErrorCode(interp, errorCode);
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
    return TCL_ERROR;
}

int
brokenError(Tcl_Interp *interp, HookState *state)
{
    Tcl_Obj *target = state->target != nullptr ? state->target : Tcl_NewObj();
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("the attachment is broken: detach and attach again, \"%s\"",
                                           Tcl_GetString(target)));
    Tcl_Obj *errorCode = Tcl_NewListObj(0, nullptr);
    for (const char *word : {"QUZ", "util", "attachment", "BROKEN"}) {
        Tcl_ListObjAppendElement(nullptr, errorCode, Tcl_NewStringObj(word, -1));
    }
    Tcl_ListObjAppendElement(nullptr, errorCode, target);
    Tcl_SetObjErrorCode(interp, errorCode);
    return TCL_ERROR;
}

// Appends the words to the prefix and evaluates the whole at global level. The words may be fresh
// objects without a reference, so they are used up on both paths and a caller must not touch them
// afterwards.
int
runPrefix(Tcl_Interp *interp, HookState *state, Tcl_Obj *words[], int count)
{
    if (state->prefix == nullptr) {
        for (int i = 0; i < count; ++i) {
            // Raising and lowering the count frees a fresh word, while a word that somebody else
            // holds survives.
            Tcl_IncrRefCount(words[i]);
            Tcl_DecrRefCount(words[i]);
        }
        return TCL_OK;
    }
    // Appending needs an unshared list, and the stored prefix must not grow, so a copy is
    // extended. It also keeps the command alive if the script sets another prefix.
    Tcl_Obj *command = Tcl_DuplicateObj(state->prefix);
    Tcl_IncrRefCount(command);
    for (int i = 0; i < count; ++i) {
        Tcl_ListObjAppendElement(nullptr, command, words[i]);
    }
    int status = Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(command);
    // Only an error makes the event fail; break, continue and return codes count as success. The
    // script's result is dropped below so that it does not show up as the result of the relvar
    // command.
    if (status == TCL_ERROR) {
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// A commit, or the end of an undone transaction that deleted constraints.
int
writeCommit(Tcl_Interp *interp, HookState *state, const Quz_RelvarHookCall &call)
{
    Quz_SqlCommit commit;
    // Without a transaction record the commit stays empty, and only the deleted constraints can
    // then give a reason to go on.
    if (call.trans != nullptr && Quz_CommitSql(interp, call.trans, findPlace, state, &commit) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *deleted = call.deletedConstraints;
    if (commit.operations.empty() && deleted == nullptr) {
        return TCL_OK;
    }
    int status;
    if (state->sqlite != nullptr && deleted == nullptr) {
        if (state->broken) {
            return brokenError(interp, state);
        }
        switch (Quz_SqliteWriteCommit(interp, state->sqlite, commit)) {
        case QUZ_SQLITE_WRITTEN:
            status = TCL_OK;
            break;
        case QUZ_SQLITE_FAILED:
            return attachmentFailed(interp, "DATABASE_ERROR", "the database failed");
        case QUZ_SQLITE_UNKNOWN:
        default:
            // The default case takes the cautious way too. Once set, the flag refuses further
            // direct writes until -reset or -broken clears it.
            state->broken = 1;
            return attachmentFailed(interp, "OUTCOME_UNKNOWN",
                                    "the database may or may not have committed; the attachment is broken");
        }
    } else {
        Tcl_Obj *words[] = {Tcl_NewStringObj(call.event == RELVAR_HOOK_COMMIT ? "commit" : "rollback", -1),
                            Quz_SqlOperationsObj(commit), deleted != nullptr ? deleted : Tcl_NewObj()};
        status = runPrefix(interp, state, words, 3);
    }
    if (status == TCL_OK) {
        // The key counters move on only after the write succeeded, so a failed commit leaves them
        // where they were.
        for (const auto &next : commit.nextKeys) {
            next.first->nextKey = next.second;
        }
    }
    return status;
}

int
runHook(ClientData clientData, Tcl_Interp *interp, const Quz_RelvarHookCall *call)
{
    HookState *state = static_cast<HookState *>(clientData);
    switch (call->event) {
    case RELVAR_HOOK_COMMIT:
    case RELVAR_HOOK_ROLLBACK:
        return writeCommit(interp, state, *call);
    case RELVAR_HOOK_CREATE: {
        // The heading travels as a relation value built on it, which a script can take apart with
        // ordinary relation commands.
        Tcl_Obj *words[] = {Tcl_NewStringObj("create", -1), Tcl_NewStringObj(call->name, -1),
                            Quz_RelationObjNew(Quz_RelationNew(call->heading))};
        return runPrefix(interp, state, words, 3);
    }
    case RELVAR_HOOK_UNSET:
    case RELVAR_HOOK_CONSTRAINT_CREATE:
    case RELVAR_HOOK_CONSTRAINT_DELETE: {
        // Indexed by the event's numeric value, so the words must keep the order of the event
        // enumeration.
        static constexpr const char *events[] = {"commit", "rollback", "create", "unset", "constraint",
                                                 "deleteconstraint"};
        Tcl_Obj *words[] = {Tcl_NewStringObj(events[call->event], -1), Tcl_NewStringObj(call->name, -1)};
        return runPrefix(interp, state, words, 2);
    }
    }
    return TCL_OK;
}

// The rows of a relvar's value, in its order, as its place binds them.
int
placeRows(Tcl_Interp *interp, HookState *state, Tcl_Obj *name)
{
    Quz_RelvarInfo *info = static_cast<Quz_RelvarInfo *>(Tcl_GetAssocData(interp, "quz", nullptr));
    Quz_Relvar *relvar = Quz_RelvarFind(info, Tcl_GetString(name));
    Quz_SqlPlace *place = findPlace(state, Tcl_GetString(name));
    if (relvar == nullptr || place == nullptr ||
        Tcl_ConvertToType(interp, relvar->relObj, &Quz_RelationObjType) != TCL_OK) {
        // A failed conversion has already left its own message, so only a missing relvar or place
        // gets one here.
        if (relvar == nullptr || place == nullptr) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("no placed relvar \"%s\"", Tcl_GetString(name)));
        }
        return TCL_ERROR;
    }
    Tcl_Obj *rows = Quz_SqlPlaceRows(place, Quz_RelvarRelation(relvar));
    if (rows == nullptr) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("the place of relvar %s does not fit its heading", relvar->name));
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, rows);
    return TCL_OK;
}

// The words are name, table, order column, columns, kinds, ids and next key. Everything is checked
// before the table is touched, so a refused call leaves an earlier place of that relvar as it was.
int
setPlace(Tcl_Interp *interp, HookState *state, Tcl_Obj *const words[])
{
    Tcl_WideInt next;
    int columns, ids;
    if (Tcl_GetWideIntFromObj(interp, words[6], &next) != TCL_OK ||
        Tcl_ListObjLength(interp, words[3], &columns) != TCL_OK ||
        Tcl_ListObjLength(interp, words[5], &ids) != TCL_OK) {
        return TCL_ERROR;
    }
    int kindCount;
    const char *kinds = Tcl_GetStringFromObj(words[4], &kindCount);
    // Each column needs one letter out of i, d and t. For three columns "idt" passes, "id" fails
    // on its length, and "ixt" fails because strspn stops after 1 of 3.
    if (kindCount != columns || std::strspn(kinds, "idt") != static_cast<size_t>(kindCount) ||
        !Quz_SqlPositionsValid(words[5], columns)) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("a place needs a kind per column and positions of columns", -1));
        return TCL_ERROR;
    }
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&state->places, Tcl_GetString(words[0]), &isNew);
    if (!isNew) {
        Quz_SqlPlaceDelete(static_cast<Quz_SqlPlace *>(Tcl_GetHashValue(entry)));
    }
    Tcl_SetHashValue(entry, Quz_SqlPlaceNew(words[1], words[2], words[3], words[4], words[5], next));
    return TCL_OK;
}

// An empty list removes both prefix and hook. The caller has checked that the argument is a list;
// otherwise the length would stay 0 and count as a removal.
void
setPrefix(Tcl_Interp *interp, HookState *state, Tcl_Obj *prefix)
{
    Quz_RelvarInfo *info = static_cast<Quz_RelvarInfo *>(Tcl_GetAssocData(interp, "quz", nullptr));
    int length = 0;
    Tcl_ListObjLength(nullptr, prefix, &length);
    setObj(&state->prefix, length > 0 ? prefix : nullptr);
    Quz_RelvarSetHook(info, length > 0 ? Quz_RelvarHook{runHook, state} : Quz_RelvarHook{});
}

} // namespace

int
Quz_RelvarHookCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char usage[] =
        "?commandPrefix? | -place name table orderColumn columns kinds ids nextKey | -unplace name | -rows name"
        " | -sqlite handle target | -broken ?flag? | -guard script | -reset";
    HookState *state = interpState(interp);
    Quz_RelvarInfo *info = static_cast<Quz_RelvarInfo *>(Tcl_GetAssocData(interp, "quz", nullptr));
    const char *option = objc >= 2 ? Tcl_GetString(objv[1]) : "";
    // Without an argument the option is "", whose first character is not a dash, so the call just
    // reports the prefix. A single word that starts with a dash is taken as an option, never as a
    // prefix.
    if (objc <= 2 && option[0] != '-') {
        if (objc == 2) {
            int length;
            if (Tcl_ListObjLength(interp, objv[1], &length) != TCL_OK) {
                return TCL_ERROR;
            }
            // Only setting is refused here; asking for the prefix still works inside a
            // transaction.
            if (Quz_RelvarSchemaLocked(info)) {
                Tcl_SetObjResult(interp, Tcl_NewStringObj("can't set the relvar hook inside a transaction", -1));
                return TCL_ERROR;
            }
            setPrefix(interp, state, objv[1]);
        }
        Tcl_SetObjResult(interp, state->prefix != nullptr ? state->prefix : Tcl_NewObj());
        return TCL_OK;
    }
    if (std::strcmp(option, "-place") == 0 && objc == 9) {
        return setPlace(interp, state, objv + 2);
    }
    if (std::strcmp(option, "-unplace") == 0 && objc == 3) {
        if (Tcl_HashEntry *entry = Tcl_FindHashEntry(&state->places, Tcl_GetString(objv[2]))) {
            Quz_SqlPlaceDelete(static_cast<Quz_SqlPlace *>(Tcl_GetHashValue(entry)));
            Tcl_DeleteHashEntry(entry);
        }
        return TCL_OK;
    }
    if (std::strcmp(option, "-rows") == 0 && objc == 3) {
        return placeRows(interp, state, objv[2]);
    }
    if (std::strcmp(option, "-sqlite") == 0 && objc == 4) {
        // An empty handle sends later commits through the prefix again.
        int length = Tcl_GetCharLength(objv[2]);
        setObj(&state->sqlite, length > 0 ? objv[2] : nullptr);
        setObj(&state->target, objv[3]);
        return TCL_OK;
    }
    if (std::strcmp(option, "-broken") == 0 && (objc == 2 || objc == 3)) {
        // A flag that is not a boolean leaves the stored state unchanged.
        if (objc == 3 && Tcl_GetBooleanFromObj(interp, objv[2], &state->broken) != TCL_OK) {
            return TCL_ERROR;
        }
        Tcl_SetObjResult(interp, Tcl_NewBooleanObj(state->broken));
        return TCL_OK;
    }
    if (std::strcmp(option, "-guard") == 0 && objc == 3) {
        // As while the hook runs: no relvar or constraint changes.
        ++info->hookRunning;
        // The count is lowered whatever status comes back, and being a count it allows nested
        // guards. Unlike the prefix, the script runs in the caller's frame and its status is
        // passed on as it is.
        int status = Tcl_EvalObjEx(interp, objv[2], 0);
        --info->hookRunning;
        return status;
    }
    // The prefix and the registered hook stay; an empty prefix removes those.
    if (std::strcmp(option, "-reset") == 0 && objc == 2) {
        clearPlaces(state);
        setObj(&state->sqlite, nullptr);
        setObj(&state->target, nullptr);
        state->broken = 0;
        return TCL_OK;
    }
    // Unknown options and known ones with a wrong number of words both end here.
    Tcl_WrongNumArgs(interp, 1, objv, usage);
    return TCL_ERROR;
}
