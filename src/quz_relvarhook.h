// quz_relvarhook.h --
//
//     The script entry of the relvar hook (quz_relvar.h), for quz::util,
//     which keeps relvars in a database: ::quz::util::RelvarHook sets a
//     command prefix that is told, before they take effect, of every
//     outermost commit, as records of the rows it inserts, deletes and
//     updates, and of every relvar and constraint created or deleted.

#ifndef QUZ_RELVARHOOK_H
#define QUZ_RELVARHOOK_H

#include <tcl.h>

// ::quz::util::RelvarHook ?commandPrefix? | -place ... | -unplace name |
//                          -rows name | -sqlite handle target |
//                          -broken ?flag? | -guard script | -reset --
//     With a prefix (or none) sets the interpreter's hook to the command
//     prefix, removes it when the prefix is empty, and gives the prefix set.
//     The prefix is called at global level with the event and its words:
//       commit operations deleted   an outermost transaction is to commit
//       rollback {} deleted         one was undone after deleting constraints
//       create name value           a relvar is to be created (value: an
//                                   empty relation of its heading)
//       unset name                  a relvar is to be unset
//       constraint name             a constraint is to be kept
//       deleteconstraint name       a constraint is to be deleted
//     operations are the commit's statements for the relvars with places
//     (quz_commitsql.h: insert name rows firstKey, sql text kinds rows),
//     deleted the names of the constraints deleted inside the transaction.
//     With a SQLite handle set, a commit that deleted no constraints is
//     written here instead, through SqliteExec's connection, and a failure
//     is the attachment's error (QUZ util attachment DATABASE_ERROR, or
//     OUTCOME_UNKNOWN, which marks it broken; a broken one refuses with
//     BROKEN and the target). An error of the prefix refuses the event.
//     -place name table orderColumn columns kinds ids nextKey (quoted SQL
//     names; an empty table for a relvar of no attributes) gives a relvar
//     its place, -unplace takes it away, -rows gives the relvar's values as
//     its place binds them; -broken reads or sets the mark; -guard runs a
//     script in the caller's frame with every change to relvars and
//     constraints refused, as while the hook runs; -reset forgets the
//     places, the handle and the mark.
int Quz_RelvarHookCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

#endif
