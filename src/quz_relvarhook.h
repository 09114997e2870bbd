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

// ::quz::util::RelvarHook ?commandPrefix? --
//     Sets the interpreter's hook to the command prefix, removes it when the
//     prefix is empty, and gives the prefix set. The prefix is called at
//     global level with the event and its words:
//       commit records     an outermost transaction is to commit
//       rollback records   one was undone after deleting constraints
//       create name value  a relvar is to be created (value: an empty
//                          relation of its heading)
//       unset name         a relvar is to be unset
//       constraint name    a constraint is to be kept
//       deleteconstraint name  a constraint is to be deleted
//     records is a flat list of groups of four: the kind, the relvar's name
//     and two words, rows given as lists of values in the relvar's
//     attribute order, ready to be bound to SQL parameters (text attributes
//     as strings, a NaN as the text NaN):
//       insert name rows {}       (the rows of consecutive insertions)
//       delete name values {}     update name old new
//       rewrite name {} {}        (the whole value, in a new order)
//       deleteconstraint {} name {}  (names deleted inside the transaction)
//     An error of the prefix refuses the event.
int Quz_RelvarHookCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

#endif
