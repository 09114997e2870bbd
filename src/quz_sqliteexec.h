// quz_sqliteexec.h --
//
//     Rows written to SQLite through the C library, for quz::util's
//     attachments: a statement run once per row, its parameters bound from
//     the row's values by the kind of their columns, on the connection of
//     a handle of SQLite's Tcl binding. The binding binds by Tcl variables,
//     one lookup per parameter; bound here, a row costs what SQLite's own
//     work does.

#ifndef QUZ_SQLITEEXEC_H
#define QUZ_SQLITEEXEC_H

#include <tcl.h>

// ::quz::util::SqliteExec handle sql kinds rows ?firstSerial? --
//     Runs the statement sql on the connection of the binding's handle
//     (a command that the binding's sqlite3 made) once for each row of
//     rows, a list of lists of values, each bound to the parameters in
//     order by the kind of its column, one letter each in kinds: i an
//     integer, d a double (their empty values are NULL; a value that is
//     not a number, such as NaN, goes as text, and -0.0 as a blob of its
//     text), t text. With firstSerial,
//     one more parameter gets firstSerial for the first row, and one more
//     for each row after it. The rows stop at the first that fails, with
//     SQLite's message and the errorCode SQLITE and its extended result
//     code. A handle that is no handle of the binding, or whose binding
//     uses another copy of the SQLite library, is refused.
int Quz_SqliteExecCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// The command's work, its arguments as objects; firstSerial may be null.
int Quz_SqliteExec(Tcl_Interp *interp, Tcl_Obj *handle, Tcl_Obj *sql, Tcl_Obj *kinds, Tcl_Obj *rows,
                   Tcl_Obj *firstSerial);

struct Quz_SqlCommit;
struct Quz_SqlOperation;

// Inserts the rows of an insertion (quz_commitsql.h): as many rows to a
// statement as its INSERT of many rows takes, the rest one by one.
int Quz_SqliteInsert(Tcl_Interp *interp, Tcl_Obj *handle, const Quz_SqlOperation &insertion);

enum Quz_SqliteOutcome {
    QUZ_SQLITE_WRITTEN,
    QUZ_SQLITE_FAILED,    // nothing was written
    QUZ_SQLITE_UNKNOWN    // the commit, or a lone statement, failed on the way to the file
};

// Quz_SqliteWriteCommit --
//     Runs a commit's statements on the handle's connection as one
//     transaction; a lone statement of one row is a transaction of its
//     own. On failure SQLite's error is in the interpreter.
Quz_SqliteOutcome Quz_SqliteWriteCommit(Tcl_Interp *interp, Tcl_Obj *handle, const Quz_SqlCommit &commit);

#endif
