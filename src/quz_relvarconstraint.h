// quz_relvarconstraint.h --
//
//     Integrity constraints between relvars: the constraint record, the
//     registry of constraints, their links into the relvars that they bind,
//     and their evaluation: in full, which words every violation, and from
//     the changes logged since the last committed state, which only says
//     whether the constraint still holds.
//
//     Each kind of constraint (association, partition, correlation) has its
//     own module with its record and one constant record of operations, as
//     Tcl gives each object type its procedures; this module reaches a kind
//     only through those operations. What the kinds share is in
//     quz_constraintkeys (key counts and the keys of changes) and
//     quz_constraintreport (the words of violations and descriptions).
//
//     Constraints and relvars are one unit: a relvar tells the key counts
//     of its constraints of every change and, at a transaction's end, asks
//     them whether they still hold (quz_relvar); constraints read the
//     relvars' values and change logs.

#ifndef QUZ_RELVARCONSTRAINT_H
#define QUZ_RELVARCONSTRAINT_H

#include <tcl.h>

#include <vector>

#include "quz_memory.h"
#include "quz_relvar.h"

enum Quz_ConstraintType {
    ConstraintAssociation = 0,
    ConstraintPartition = 1,
    ConstraintCorrelation = 2
};
constexpr int Quz_ConstraintTypeCount = 3;

struct Quz_AssociationConstraint;
struct Quz_PartitionConstraint;
struct Quz_CorrelationConstraint;
struct Quz_ConstraintCheck;

struct Quz_Constraint {
    Quz_ConstraintType type;          // its kind, whose operations Quz_ConstraintKindOf gives
    char *name;                       // fully qualified; the key in the registry
    Quz_ConstraintCheck *checks;      // one per relvar named, once Quz_ConstraintPrepare ran; owned
    int checkCount;
    Quz_PtrVector *keyCounts;         // Quz_KeyCount *, made by the kind's prepare; owned
    Quz_AssociationConstraint *association; // the record of an association, else null; owned
    Quz_PartitionConstraint *partition;     // ... of a partition
    Quz_CorrelationConstraint *correlation; // ... of a correlation
};

typedef std::vector<Quz_Relvar *, Quz_StdAllocator<Quz_Relvar *>> Quz_ConstraintRelvarList;

// The operations of one kind of constraint; each is called with a
// constraint of that kind.
struct Quz_ConstraintKind {
    const char *word;                 // the creating subcommand, which constraint info names first
    // Appends the relvars that the constraint names, once per mention, in
    // the order in which it is linked to them; for a record filled
    // half-way, those set so far and null for the others.
    void (*relvars)(Quz_Constraint *constraint, Quz_ConstraintRelvarList &relvars);
    // Makes the key counts of a filled record (Quz_KeyCountNew).
    void (*prepare)(Quz_Constraint *constraint);
    // The check from the changes since the last check, on relvars whose
    // values are relations: true when the constraint holds, false when it
    // may not.
    bool (*holdsAfterChanges)(Quz_Constraint *constraint);
    // The full evaluation, on relvars whose values are relations: 1 when
    // the constraint holds, else 0 with its violations appended to msg.
    int (*eval)(Quz_Constraint *constraint, Tcl_DString *msg);
    // Appends to `description` the arguments of the creating subcommand
    // that would make the constraint again, its name among them.
    void (*info)(Quz_Constraint *constraint, Tcl_Obj *description);
    // Frees the kind's record and its join maps; the key counts are the
    // constraint's.
    void (*cleanup)(Quz_Constraint *constraint);
};

// The operations of the constraint's kind; an unknown type ends the
// process through Tcl_Panic, naming `caller`.
const Quz_ConstraintKind *Quz_ConstraintKindOf(Quz_Constraint *constraint, const char *caller);

Quz_Constraint *Quz_ConstraintNewAssociation(const char *name);
Quz_Constraint *Quz_ConstraintNewPartition(const char *name);
Quz_Constraint *Quz_ConstraintNewCorrelation(const char *name);
Quz_Constraint *Quz_ConstraintAssocCreate(const char *name, Quz_RelvarInfo *info);
Quz_Constraint *Quz_ConstraintPartitionCreate(const char *name, Quz_RelvarInfo *info);
Quz_Constraint *Quz_ConstraintCorrelationCreate(const char *name, Quz_RelvarInfo *info);
Quz_Constraint *Quz_ConstraintFindByName(const char *name, Quz_RelvarInfo *info);
void Quz_ConstraintDelete(Quz_Constraint *constraint);
int Quz_ConstraintDeleteByName(const char *name, Quz_RelvarInfo *info);
void Quz_ConstraintCleanup(Quz_Constraint *constraint);

Quz_ConstraintRelvarList Quz_ConstraintRelvars(Quz_Constraint *constraint);

// Completes a constraint whose record is filled: links it into the
// relvars that it names and makes its marks and key counts.
void Quz_ConstraintPrepare(Quz_Constraint *constraint);

// Evaluation: in full, appending the violations to msg; and from the
// changes logged since the constraint was last found to hold (at the
// latest, the last committed state), which Debug builds confirm by the
// full evaluation whenever it finds that the constraint holds.
int Quz_RelvarConstraintEval(Quz_Constraint *constraint, Tcl_DString *msg);
int Quz_RelvarConstraintHoldsAfterChanges(Quz_Constraint *constraint);

// The constraint's key counts, recounted from the relations: null when
// they agree, else a description of the first difference.
const char *Quz_ConstraintCheckKeyCounts(Quz_Constraint *constraint);

#endif
