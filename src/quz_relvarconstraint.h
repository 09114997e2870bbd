// quz_relvarconstraint.h --
//
//     Integrity constraints between relvars: associations, partitions and
//     correlations. Their records, registration in the registry, links into
//     the relvars that they bind, and their evaluation: in full, which words
//     every violation, and from the changes logged since the last committed
//     state, which only says whether the constraint still holds.
//
//     The incremental check works on keys. Each constraint keeps, for every
//     relvar side that refers, a count of its tuples per referring key (a
//     key count), built when first needed and then kept up to date by every
//     change of that relvar. A changed tuple affects only the keys that it
//     carries, so the check looks at those keys alone: in the referred-to
//     relvar's identifier index, and in the key counts of the referring side.

#ifndef QUZ_RELVARCONSTRAINT_H
#define QUZ_RELVARCONSTRAINT_H

#include <tcl.h>

#include <vector>

#include "quz_joinmap.h"
#include "quz_memory.h"
#include "quz_relvar.h"

enum Quz_ConstraintType {
    ConstraintAssociation = 0,
    ConstraintPartition = 1,
    ConstraintCorrelation = 2
};

// The tuples of one relvar counted by the key of their values at
// `positions` (encoded as identifier keys are). Registered with the relvar,
// which reports every tuple that enters or leaves it.
struct Quz_KeyCount {
    Quz_Relvar *relvar;
    Quz_IntVector *positions;         // owned; the key's attribute positions, in key order
    Quz_IntVector *referredPositions; // owned; the referred-to identifier of those keys, or null
    int built;                        // whether counts reflects the relvar's value
    Tcl_HashTable counts;             // key -> number of tuples (nonzero)
};

struct Quz_AssociationConstraint {
    Quz_Relvar *referringRelvar;
    int referringCond, referringMult;
    Quz_Relvar *referredToRelvar;
    int referredToCond, referredToMult;
    Quz_JoinMap *referenceMap;        // (referring, referred-to) positions; owned
    Quz_KeyCount *referringCounts;    // owned
};

struct Quz_SubsetReference {
    Quz_Relvar *subsetRelvar;
    Quz_JoinMap *referenceMap;        // (subset, superset) positions; owned
    Quz_KeyCount *subsetCounts;       // owned
};

struct Quz_PartitionConstraint {
    Quz_Relvar *supersetRelvar;
    Quz_PtrVector *subsetReferences;  // Quz_SubsetReference *, in argument order; owned
};

struct Quz_CorrelationConstraint {
    Quz_Relvar *referringRelvar;
    Quz_Relvar *aRefToRelvar;
    int aCond, aMult;
    Quz_JoinMap *aReferenceMap;       // owned
    Quz_Relvar *bRefToRelvar;
    int bCond, bMult;
    Quz_JoinMap *bReferenceMap;       // owned
    int complete;
    Quz_KeyCount *aCounts;            // correlation tuples by their key into the first relvar; owned
    Quz_KeyCount *bCounts;            // ... into the second; owned
    Quz_KeyCount *pairCounts;         // ... by both keys together (complete only); owned
};

// The state of one relvar in which a constraint was last found to hold:
// after the change of that serial. A rollback of any relvar of the
// constraint since makes the marks of all of them stale.
struct Quz_ConstraintCheck {
    Quz_Relvar *relvar;
    Tcl_WideInt serial;
    int rollbacks;
};

struct Quz_Constraint {
    Quz_ConstraintType type;
    char *name;                       // fully qualified; the key in the registry
    Quz_ConstraintCheck *checks;      // one per relvar named, once Quz_ConstraintPrepare ran; owned
    int checkCount;
    union {
        Quz_AssociationConstraint *association;
        Quz_PartitionConstraint *partition;
        Quz_CorrelationConstraint *correlation;
    };
};

// The words of the multiplicity specifications, indexed [cond][mult].
extern const char *const condMultStrings[2][2];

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

typedef std::vector<Quz_Relvar *, Quz_StdAllocator<Quz_Relvar *>> Quz_ConstraintRelvarList;
Quz_ConstraintRelvarList Quz_ConstraintRelvars(Quz_Constraint *constraint);

// Appends `constraint` to the relvar's constraints.
void Quz_ConstraintLink(Quz_Constraint *constraint, Quz_Relvar *relvar);
// Completes a linked constraint whose maps are filled and sorted: makes
// its key counts.
void Quz_ConstraintPrepare(Quz_Constraint *constraint);

// Records that the constraint holds for the relvars' current values.
void Quz_ConstraintChecked(Quz_Constraint *constraint);

// Key counts, as relvars keep them current.
void Quz_KeyCountNote(Quz_KeyCount *keyCount, Quz_Tuple *tuple, int delta);
void Quz_KeyCountReset(Quz_KeyCount *keyCount);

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
