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

#endif
