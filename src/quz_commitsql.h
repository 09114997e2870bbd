// quz_commitsql.h --
//
//     A commit as SQL: for each relvar that it changed and that has a
//     place in a database (its table, columns and kinds), the statements
//     that make the table hold what the relvar holds. A relvar's
//     statements replay its log: each run of insertions, each erasure and
//     each update as it was made, up to its first replacement of the whole
//     value (set, and union, intersect or minus with set traces); from
//     there, the difference between the value that replacement found and
//     the value now. The difference keeps each row where it was while the
//     tuples that both values hold (by the first identifier) stand in the
//     same order and the new ones after them; otherwise the table is
//     written anew. Rows are found by their first identifier's columns;
//     each inserted row gets the next order key.

#ifndef QUZ_COMMITSQL_H
#define QUZ_COMMITSQL_H

#include <tcl.h>

#include <vector>

#include "quz_memory.h"
#include "quz_relvar.h"

// Where a relvar lives in the database. Names are quoted SQL names.
struct Quz_SqlPlace {
    Tcl_Obj *table;          // the table; empty for a relvar of no attributes, kept in quz_relvars
    Tcl_Obj *columns;        // list: a column per attribute, in the relvar's attribute order
    Tcl_Obj *kinds;          // a letter per attribute: i integer, d double, t text
    Tcl_Obj *ids;            // list: the positions of the first identifier's attributes
    Tcl_Obj *insertSql;      // the INSERT of one row, its order key the last parameter
    Tcl_Obj *insertManySql;  // the INSERT of manyRows rows, each row's parameters in turn
    int manyRows;            // as many as 999 parameters hold (the smallest limit in use), at most 100
    Tcl_WideInt nextKey;     // the order key of the next row inserted
};

// One statement, run once per row of values. An insertion holds its
// tuples, whose values are bound as they are (Quz_SqlTupleValues gives
// them as rows).
struct Quz_SqlOperation {
    Tcl_Obj *relvar;         // insertions: the relvar's name (the rows are its table's); else null
    Tcl_Obj *sql;            // the statement; parameters :p1 ... in order
    Tcl_Obj *kinds;          // the kinds of the parameters (not the order key)
    Tcl_Obj *rows;           // statements: list of lists of values; insertions: null
    Quz_PtrVector *tuples;   // insertions: Quz_Tuple *, one reference each; else null
    Tcl_WideInt firstKey;    // insertions: the order key of the first row
    Tcl_Obj *manySql;        // insertions: the place's INSERT of many rows; else null
    int manyRows;            // insertions: the rows it takes
};

struct Quz_SqlCommit {
    std::vector<Quz_SqlOperation, Quz_StdAllocator<Quz_SqlOperation>> operations;
    // Each changed place and its next order key once the commit is written.
    std::vector<std::pair<Quz_SqlPlace *, Tcl_WideInt>, Quz_StdAllocator<std::pair<Quz_SqlPlace *, Tcl_WideInt>>>
        nextKeys;
    Quz_SqlCommit() = default;
    Quz_SqlCommit(const Quz_SqlCommit &) = delete;
    Quz_SqlCommit &operator=(const Quz_SqlCommit &) = delete;
    ~Quz_SqlCommit();
};

// The place of a relvar by its name, or null when it has none.
using Quz_SqlPlaceFinder = Quz_SqlPlace *(*)(ClientData clientData, const char *relvarName);

// Quz_CommitSql --
//     Appends the statements of the outermost transaction `trans` (its
//     logs intact) for the relvars that have places.
// Results:
//     TCL_OK; TCL_ERROR with a message when a place has not a column for
//     each of its relvar's attributes.
int Quz_CommitSql(Tcl_Interp *interp, Quz_Transaction *trans, Quz_SqlPlaceFinder find, ClientData clientData,
                  Quz_SqlCommit *commit);

// The operations as a script reads them: a flat list of groups of four,
//     insert name rows firstKey      sql text kinds rows
Tcl_Obj *Quz_SqlOperationsObj(const Quz_SqlCommit &commit);

// Makes a place from its parts (references taken), with its INSERT; the
// order column is quoted.
Quz_SqlPlace *Quz_SqlPlaceNew(Tcl_Obj *table, Tcl_Obj *orderColumn, Tcl_Obj *columns, Tcl_Obj *kinds, Tcl_Obj *ids,
                              Tcl_WideInt nextKey);
void Quz_SqlPlaceDelete(Quz_SqlPlace *place);
// A tuple's values as a row of its table's columns (kinds: a letter per
// attribute): NaN and text columns' values as strings, tuple and relation
// values as the tuple's text writes them.
Tcl_Obj *Quz_SqlTupleValues(Quz_Tuple *tuple, const char *kinds, int degree);
// Whether a tuple's values bind as they are: none is a tuple or relation.
bool Quz_SqlTupleIsFlat(Quz_Tuple *tuple);

// Whether `ids` is a list of positions among `columns` columns, empty
// exactly when there are none.
bool Quz_SqlPositionsValid(Tcl_Obj *ids, int columns);
// The values of a relation's tuples (of the place's relvar), in its order,
// as the place's statements bind them; null when the place does not fit
// the relation's heading.
Tcl_Obj *Quz_SqlPlaceRows(Quz_SqlPlace *place, Quz_Relation *relation);

#endif
