// quz_sqliteexec.cpp --
//
//     The connection behind a handle of SQLite's Tcl binding is the first
//     field of the record that the handle's command gets as client data.
//     A command is taken for a handle only when its procedure is the one
//     of a handle that the binding has just made for an in-memory database
//     here, and the binding only when it uses the same copy of the SQLite
//     library as this package (the library that its shared object resolves
//     sqlite3_libversion_number to is this one's): a connection of another
//     copy must not meet this one's functions.
//
//     Prepared statements are kept per interpreter, the last few by their
//     connection and text, as the binding keeps its own: preparing costs a
//     small transaction about a fifth of its time. A handle's statements
//     are finalised when its command goes (a trace on it), before the
//     binding closes the connection, and when the interpreter goes.

#include "quz_sqliteexec.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "quz_commitsql.h"
#include "quz_memory.h"
#include "quz_tuple.h"

namespace {

// The procedure of the binding's handles, found once per process.
Tcl_ObjCmdProc *handleProc = nullptr;

// Whether the shared object holding `proc` resolves the SQLite library's
// functions to this package's copy.
bool
sameLibrary(Tcl_ObjCmdProc *proc)
{
    Dl_info where;
    if (dladdr(reinterpret_cast<void *>(proc), &where) == 0 || where.dli_fname == nullptr) {
        return false;
    }
    void *object = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (object == nullptr) {
        return false;
    }
    void *theirs = dlsym(object, "sqlite3_libversion_number");
    dlclose(object);
    return theirs == reinterpret_cast<void *>(&sqlite3_libversion_number);
}

// Makes a probe handle through the binding (which must be loaded) and
// keeps its procedure when the binding passes sameLibrary.
bool
learnHandleProc(Tcl_Interp *interp)
{
    if (handleProc != nullptr) {
        return true;
    }
    static const char probe[] = "::quz::util::SqliteProbe";
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    bool made = Tcl_EvalEx(interp, "::sqlite3 ::quz::util::SqliteProbe :memory:", -1, TCL_EVAL_GLOBAL) == TCL_OK;
    Tcl_CmdInfo info;
    if (made && Tcl_GetCommandInfo(interp, probe, &info) && sameLibrary(info.objProc)) {
        handleProc = info.objProc;
    }
    if (made) {
        Tcl_DeleteCommand(interp, probe);
    }
    Tcl_RestoreInterpState(interp, state);
    return handleProc != nullptr;
}

sqlite3 *
handleConnection(Tcl_Interp *interp, Tcl_Obj *handle, Tcl_Command *command)
{
    Tcl_CmdInfo info;
    *command = Tcl_FindCommand(interp, Tcl_GetString(handle), nullptr, 0);
    if (!learnHandleProc(interp) || *command == nullptr || !Tcl_GetCommandInfoFromToken(*command, &info) ||
        info.objProc != handleProc) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("not a handle of SQLite's binding that quz can write through, \"%s\"",
                                               Tcl_GetString(handle)));
        Tcl_SetErrorCode(interp, "QUZ", "util", "SqliteExec", "NOT_A_HANDLE", nullptr);
        return nullptr;
    }
    return *static_cast<sqlite3 **>(info.objClientData);
}

// The statement cache of an interpreter, and the handles it traces.
struct CachedStatement {
    sqlite3 *db;
    char *sql;                 // Quz_Alloc'd
    sqlite3_stmt *statement;
};

struct TracedHandle {
    char *name;                // the handle's command, fully qualified; Quz_Alloc'd
    sqlite3 *db;
};

struct StatementCache {
    std::vector<CachedStatement, Quz_StdAllocator<CachedStatement>> statements;   // oldest first
    std::vector<TracedHandle, Quz_StdAllocator<TracedHandle>> handles;
};

constexpr size_t cachedStatements = 16;
const char cacheKey[] = "quz sqlite statements";

char *
copyText(const char *text, size_t length)
{
    char *copy = static_cast<char *>(Quz_Alloc(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void
forgetStatement(CachedStatement &entry)
{
    sqlite3_finalize(entry.statement);
    Quz_Free(entry.sql);
}

// Finalises every statement of `db`.
void
forgetConnection(StatementCache *cache, sqlite3 *db)
{
    auto &statements = cache->statements;
    auto end = std::remove_if(statements.begin(), statements.end(), [db](CachedStatement &entry) {
        if (entry.db != db) {
            return false;
        }
        forgetStatement(entry);
        return true;
    });
    statements.erase(end, statements.end());
}

void
handleTrace(ClientData clientData, Tcl_Interp *, const char *oldName, const char *newName, int flags)
{
    StatementCache *cache = static_cast<StatementCache *>(clientData);
    auto handle = std::find_if(cache->handles.begin(), cache->handles.end(),
                               [oldName](const TracedHandle &h) { return std::strcmp(h.name, oldName) == 0; });
    if (handle == cache->handles.end()) {
        return;
    }
    if ((flags & TCL_TRACE_DESTROYED) == 0 && newName != nullptr && *newName != '\0') {
        Quz_Free(handle->name);
        handle->name = copyText(newName, std::strlen(newName));
        return;
    }
    forgetConnection(cache, handle->db);
    Quz_Free(handle->name);
    cache->handles.erase(handle);
}

void
cacheDelete(ClientData clientData, Tcl_Interp *interp)
{
    StatementCache *cache = static_cast<StatementCache *>(clientData);
    for (TracedHandle &handle : cache->handles) {
        Tcl_UntraceCommand(interp, handle.name, TCL_TRACE_RENAME | TCL_TRACE_DELETE, handleTrace, cache);
        Quz_Free(handle.name);
    }
    for (CachedStatement &entry : cache->statements) {
        forgetStatement(entry);
    }
    cache->~StatementCache();
    Quz_Free(cache);
}

StatementCache *
interpCache(Tcl_Interp *interp)
{
    StatementCache *cache = static_cast<StatementCache *>(Tcl_GetAssocData(interp, cacheKey, nullptr));
    if (cache == nullptr) {
        cache = new (Quz_Alloc(sizeof(StatementCache))) StatementCache();
        Tcl_SetAssocData(interp, cacheKey, cacheDelete, cache);
    }
    return cache;
}

// Makes sure the handle's command is traced, so that its statements go
// before its connection does.
void
traceHandle(Tcl_Interp *interp, StatementCache *cache, Tcl_Command command, sqlite3 *db)
{
    for (const TracedHandle &handle : cache->handles) {
        if (handle.db == db) {
            return;
        }
    }
    Tcl_Obj *name = Tcl_NewObj();
    Tcl_IncrRefCount(name);
    Tcl_GetCommandFullName(interp, command, name);
    int length;
    const char *text = Tcl_GetStringFromObj(name, &length);
    cache->handles.push_back(TracedHandle{copyText(text, length), db});
    Tcl_TraceCommand(interp, text, TCL_TRACE_RENAME | TCL_TRACE_DELETE, handleTrace, cache);
    Tcl_DecrRefCount(name);
}

// The prepared statement of `sql` on `db`, from the cache or made and
// kept; null when SQLite refused it (its error in `db`) or it holds no
// statement.
sqlite3_stmt *
preparedStatement(StatementCache *cache, sqlite3 *db, const char *sql, int length)
{
    auto &statements = cache->statements;
    for (CachedStatement &entry : statements) {
        if (entry.db == db && std::strcmp(entry.sql, sql) == 0) {
            return entry.statement;
        }
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, length, &statement, nullptr) != SQLITE_OK || statement == nullptr) {
        return nullptr;
    }
    if (statements.size() == cachedStatements) {
        forgetStatement(statements.front());
        statements.erase(statements.begin());
    }
    statements.push_back(CachedStatement{db, copyText(sql, length), statement});
    return statement;
}

// Binds a value by its column's kind; a number that is there as one is
// bound without making its text.
// `lifetime` is SQLITE_STATIC when the value outlives the statement's
// run, else SQLITE_TRANSIENT (SQLite copies the text).
int
bindValue(sqlite3_stmt *statement, int index, Tcl_Obj *value, char kind, sqlite3_destructor_type lifetime)
{
    static const Tcl_ObjType *doubleType = Tcl_GetObjType("double");
    if (kind == 'i') {
        Tcl_WideInt number;
        if (Tcl_GetWideIntFromObj(nullptr, value, &number) == TCL_OK) {
            return sqlite3_bind_int64(statement, index, number);
        }
    } else if (kind == 'd') {
        // SQLite would store a NaN bound as a double as NULL.
        double number = NAN;
        if (value->typePtr == doubleType) {
            number = value->internalRep.doubleValue;
        } else if (Tcl_GetDoubleFromObj(nullptr, value, &number) != TCL_OK) {
            number = NAN;
        }
        if (!std::isnan(number) && !(number == 0 && std::signbit(number))) {
            return sqlite3_bind_double(statement, index, number);
        }
        if (!std::isnan(number)) {
            // SQLite stores -0.0 as 0: its text goes as a blob, which no
            // column's affinity turns into a number.
            int length;
            const char *text = Tcl_GetStringFromObj(value, &length);
            return sqlite3_bind_blob(statement, index, text, length, lifetime);
        }
    }
    int length;
    const char *text = Tcl_GetStringFromObj(value, &length);
    if (kind != 't' && length == 0) {
        return sqlite3_bind_null(statement, index);
    }
    return sqlite3_bind_text(statement, index, text, length, lifetime);
}

// The result code of the last failure, for Quz_SqliteWriteCommit.
thread_local int lastFailure = SQLITE_OK;

int
failed(Tcl_Interp *interp, sqlite3 *db)
{
    int code = sqlite3_extended_errcode(db);
    lastFailure = code;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(sqlite3_errmsg(db), -1));
    Tcl_Obj *errorCode = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, errorCode, Tcl_NewStringObj("SQLITE", -1));
    Tcl_ListObjAppendElement(nullptr, errorCode, Tcl_NewIntObj(code));
    Tcl_SetObjErrorCode(interp, errorCode);
    return TCL_ERROR;
}

// Binds the values of one row at the parameters from `first` on, and the
// serial after them when there is one.
int
bindRow(Tcl_Interp *interp, sqlite3_stmt *statement, Tcl_Obj *row, int number, const char *kinds, int kindCount,
        int first, const Tcl_WideInt *serial, sqlite3_destructor_type lifetime = SQLITE_STATIC)
{
    int valueCount;
    Tcl_Obj **values;
    if (Tcl_ListObjGetElements(interp, row, &valueCount, &values) != TCL_OK) {
        return TCL_ERROR;
    }
    if (valueCount != kindCount) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("row %d has %d values for %d parameters", number, valueCount,
                                               kindCount));
        return TCL_ERROR;
    }
    int status = SQLITE_OK;
    for (int i = 0; i < valueCount && status == SQLITE_OK; ++i) {
        status = bindValue(statement, first + i, values[i], kinds[i], lifetime);
    }
    if (status == SQLITE_OK && serial != nullptr) {
        status = sqlite3_bind_int64(statement, first + valueCount, *serial);
    }
    return status == SQLITE_OK ? TCL_OK : -1;
}

// Binds the values of a tuple at the parameters from `first` on, then its
// order key; a tuple with tuple or relation values goes through its row.
int
bindTuple(Tcl_Interp *interp, sqlite3_stmt *statement, Quz_Tuple *tuple, int number, const char *kinds,
          int kindCount, int first, const Tcl_WideInt *serial)
{
    if (!Quz_SqlTupleIsFlat(tuple)) {
        // The row goes before the statement runs: SQLite keeps copies.
        Tcl_Obj *row = Quz_SqlTupleValues(tuple, kinds, kindCount);
        Tcl_IncrRefCount(row);
        int status = bindRow(interp, statement, row, number, kinds, kindCount, first, serial, SQLITE_TRANSIENT);
        Tcl_DecrRefCount(row);
        return status;
    }
    int status = SQLITE_OK;
    for (int i = 0; i < kindCount && status == SQLITE_OK; ++i) {
        status = bindValue(statement, first + i, tuple->values[i], kinds[i], SQLITE_STATIC);
    }
    if (status == SQLITE_OK) {
        status = sqlite3_bind_int64(statement, first + kindCount, *serial);
    }
    return status == SQLITE_OK ? TCL_OK : -1;
}

// Runs the prepared statement over `rowCount` rows, `perStatement` to each
// run: bind(row, firstParameter) binds a row (TCL_OK; TCL_ERROR with the
// error in the interpreter; -1 for SQLite's refusal), each taking `width`
// parameters; the serial, when given, counts the rows.
template <typename Bind>
int
runRows(Tcl_Interp *interp, sqlite3 *db, sqlite3_stmt *statement, int rowCount, int width, Tcl_WideInt *serial,
        int perStatement, const Bind &bind)
{
    for (int r = 0; r + perStatement <= rowCount; r += perStatement) {
        for (int i = 0; i < perStatement; ++i) {
            int bound = bind(r + i, 1 + i * width);
            if (bound != TCL_OK) {
                int result = bound == TCL_ERROR ? TCL_ERROR : failed(interp, db);
                sqlite3_reset(statement);
                return result;
            }
            if (serial != nullptr) {
                ++*serial;
            }
        }
        if (sqlite3_step(statement) != SQLITE_DONE) {
            int result = failed(interp, db);
            sqlite3_reset(statement);
            return result;
        }
        sqlite3_reset(statement);
    }
    return TCL_OK;
}

// The connection of a handle and a prepared statement on it, checked to
// take `parameters` parameters; null with the error in the interpreter,
// or, with *empty set, for a text of no statement.
sqlite3_stmt *
statementFor(Tcl_Interp *interp, Tcl_Obj *handle, Tcl_Obj *sqlObj, int parameters, sqlite3 **db, bool *empty)
{
    *empty = false;
    Tcl_Command command;
    *db = handleConnection(interp, handle, &command);
    if (*db == nullptr) {
        return nullptr;
    }
    int sqlLength;
    const char *sql = Tcl_GetStringFromObj(sqlObj, &sqlLength);
    StatementCache *cache = interpCache(interp);
    traceHandle(interp, cache, command, *db);
    sqlite3_stmt *statement = preparedStatement(cache, *db, sql, sqlLength);
    if (statement == nullptr) {
        if (sqlite3_errcode(*db) != SQLITE_OK) {
            failed(interp, *db);
        } else {
            *empty = true;
        }
        return nullptr;
    }
    if (sqlite3_bind_parameter_count(statement) != parameters) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("the statement does not take %d parameters", parameters));
        return nullptr;
    }
    return statement;
}

bool
kindsValid(Tcl_Interp *interp, const char *kinds, int kindCount)
{
    if (std::strspn(kinds, "idt") == static_cast<size_t>(kindCount)) {
        return true;
    }
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad kinds \"%s\": must be letters i, d and t", kinds));
    return false;
}

} // namespace

int
Quz_SqliteExec(Tcl_Interp *interp, Tcl_Obj *handle, Tcl_Obj *sql, Tcl_Obj *kindsObj, Tcl_Obj *rows,
               Tcl_Obj *firstSerial)
{
    lastFailure = SQLITE_OK;
    int kindCount;
    const char *kinds = Tcl_GetStringFromObj(kindsObj, &kindCount);
    Tcl_WideInt serial = 0;
    int rowCount;
    Tcl_Obj **rowObjs;
    if (!kindsValid(interp, kinds, kindCount) ||
        (firstSerial != nullptr && Tcl_GetWideIntFromObj(interp, firstSerial, &serial) != TCL_OK) ||
        Tcl_ListObjGetElements(interp, rows, &rowCount, &rowObjs) != TCL_OK) {
        return TCL_ERROR;
    }
    sqlite3 *db;
    bool empty;
    sqlite3_stmt *statement = statementFor(interp, handle, sql, kindCount + (firstSerial != nullptr), &db, &empty);
    if (statement == nullptr) {
        return empty ? TCL_OK : TCL_ERROR;
    }
    Tcl_WideInt *counted = firstSerial != nullptr ? &serial : nullptr;
    int status = runRows(interp, db, statement, rowCount, kindCount + 1, counted, 1, [&](int row, int first) {
        return bindRow(interp, statement, rowObjs[row], row + 1, kinds, kindCount, first, counted);
    });
    sqlite3_clear_bindings(statement);
    return status;
}

int
Quz_SqliteInsert(Tcl_Interp *interp, Tcl_Obj *handle, const Quz_SqlOperation &insertion)
{
    lastFailure = SQLITE_OK;
    int kindCount;
    const char *kinds = Tcl_GetStringFromObj(insertion.kinds, &kindCount);
    int rowCount = Quz_PtrVectorSize(insertion.tuples);
    Tcl_WideInt key = insertion.firstKey;
    int many = rowCount / insertion.manyRows * insertion.manyRows;
    auto bindAt = [&](sqlite3_stmt *statement, int offset) {
        return [&, statement, offset](int row, int first) {
            Quz_Tuple *tuple = static_cast<Quz_Tuple *>(Quz_PtrVectorFetch(insertion.tuples, offset + row));
            return bindTuple(interp, statement, tuple, offset + row + 1, kinds, kindCount, first, &key);
        };
    };
    sqlite3 *db;
    bool empty;
    if (many > 0) {
        sqlite3_stmt *statement =
            statementFor(interp, handle, insertion.manySql, insertion.manyRows * (kindCount + 1), &db, &empty);
        if (statement == nullptr || runRows(interp, db, statement, many, kindCount + 1, &key, insertion.manyRows,
                                            bindAt(statement, 0)) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    if (many < rowCount) {
        sqlite3_stmt *statement = statementFor(interp, handle, insertion.sql, kindCount + 1, &db, &empty);
        if (statement == nullptr ||
            runRows(interp, db, statement, rowCount - many, kindCount + 1, &key, 1, bindAt(statement, many)) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}

int
Quz_SqliteExecCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 5 && objc != 6) {
        Tcl_WrongNumArgs(interp, 1, objv, "handle sql kinds rows ?firstSerial?");
        return TCL_ERROR;
    }
    return Quz_SqliteExec(interp, objv[1], objv[2], objv[3], objv[4], objc == 6 ? objv[5] : nullptr);
}

namespace {

// Runs a statement of no parameters once.
int
control(Tcl_Interp *interp, Tcl_Obj *handle, const char *sql)
{
    Tcl_Obj *row = Tcl_NewObj();
    Tcl_Obj *words[] = {Tcl_NewStringObj(sql, -1), Tcl_NewObj(), Tcl_NewListObj(1, &row)};
    for (Tcl_Obj *word : words) {
        Tcl_IncrRefCount(word);
    }
    int status = Quz_SqliteExec(interp, handle, words[0], words[1], words[2], nullptr);
    for (Tcl_Obj *word : words) {
        Tcl_DecrRefCount(word);
    }
    return status;
}

int
runOperation(Tcl_Interp *interp, Tcl_Obj *handle, const Quz_SqlOperation &operation)
{
    if (operation.relvar == nullptr) {
        return Quz_SqliteExec(interp, handle, operation.sql, operation.kinds, operation.rows, nullptr);
    }
    return Quz_SqliteInsert(interp, handle, operation);
}

// Whether a failure surely changed nothing: all but those of the file
// (IOERR, CORRUPT, FULL, CANTOPEN, PROTOCOL, NOTADB).
bool
outcomeKnown(int code)
{
    switch (code & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
        return false;
    default:
        return true;
    }
}

} // namespace

Quz_SqliteOutcome
Quz_SqliteWriteCommit(Tcl_Interp *interp, Tcl_Obj *handle, const Quz_SqlCommit &commit)
{
    const auto &operations = commit.operations;
    int rows = 0;
    if (operations.size() == 1) {
        if (operations[0].tuples != nullptr) {
            rows = Quz_PtrVectorSize(operations[0].tuples);
        } else {
            Tcl_ListObjLength(nullptr, operations[0].rows, &rows);
        }
    }
    if (rows == 1) {
        if (runOperation(interp, handle, operations[0]) == TCL_OK) {
            return QUZ_SQLITE_WRITTEN;
        }
        return outcomeKnown(lastFailure) ? QUZ_SQLITE_FAILED : QUZ_SQLITE_UNKNOWN;
    }
    if (control(interp, handle, "BEGIN") != TCL_OK) {
        return QUZ_SQLITE_FAILED;
    }
    for (const Quz_SqlOperation &operation : operations) {
        if (runOperation(interp, handle, operation) != TCL_OK) {
            Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_ERROR);
            control(interp, handle, "ROLLBACK");
            Tcl_RestoreInterpState(interp, state);
            return QUZ_SQLITE_FAILED;
        }
    }
    if (control(interp, handle, "COMMIT") != TCL_OK) {
        Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_ERROR);
        control(interp, handle, "ROLLBACK");
        Tcl_RestoreInterpState(interp, state);
        return QUZ_SQLITE_UNKNOWN;
    }
    return QUZ_SQLITE_WRITTEN;
}
