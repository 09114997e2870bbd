// quz_aggregate.h --
//
//     Aggregates: the tuples of a relation grouped by some of its
//     attributes and, for each group, the count of its tuples and the sum,
//     average, least value, greatest value or list of the values of an
//     attribute, each under a name the caller gives; and the command of
//     quz::util that computes them, ::quz::util::aggregate.

#ifndef QUZ_AGGREGATE_H
#define QUZ_AGGREGATE_H

#include <tcl.h>

#include "quz_relation.h"
#include "quz_utils.h"
#include "quz_vector.h"

enum Quz_AggregateFunction {
    QUZ_AGGREGATE_COUNT,
    QUZ_AGGREGATE_SUM,
    QUZ_AGGREGATE_AVG,
    QUZ_AGGREGATE_MIN,
    QUZ_AGGREGATE_MAX,
    QUZ_AGGREGATE_LIST,
    QUZ_AGGREGATE_FUNCTIONS
};

// One computed attribute of the result.
struct Quz_AggregateTerm {
    Quz_AggregateFunction function;
    int attr;            // position of the aggregated attribute; unused by count
    const char *name;    // the new attribute's name; the caller keeps it alive
};

// The function named `word` (count, sum, avg, min, max, list), or
// QUZ_AGGREGATE_FUNCTIONS when there is none.
Quz_AggregateFunction Quz_AggregateFunctionFind(const char *word);
// Whether the function reads an attribute (all but count).
bool Quz_AggregateFunctionTakesAttr(Quz_AggregateFunction function);

// Quz_RelationAggregate --
//     Groups the tuples of `relation` by their values at the positions
//     `groupAttrs` (equal as identifier keys are) and makes one tuple per
//     group: the group's values there, then one value per term, in order.
//       count  the group's tuples (int);
//       sum    the values' sum, of the attribute's type: int or double;
//       avg    their mean (double);
//       min    the least and greatest value, ordered as relation foreach
//       max    -ascending orders them, of the attribute's type;
//       list   every value of the group, in the relation's order (list).
//     An empty value of an int or double attribute is no value: sum, avg,
//     min and max leave it out, and give an empty value for a group that
//     has none. Other empty values are values, the least of all. With no
//     grouping attributes there is one group, also for an empty relation.
//     The heading is that of the projection on the grouping attributes
//     (with its identifiers) followed by the terms' attributes; with no
//     grouping attributes, the terms' attributes are the identifier.
//     Groups stand in the order of their first tuples.
// Results:
//     A new relation with no holder, or null with DUPLICATE_ATTR (a name
//     taken by a grouping attribute or an earlier term),
//     BAD_AGGREGATE_TYPE (sum or avg of an attribute neither of an integer
//     type nor double) or SUM_OVERFLOW (an integer sum beyond 64 bits,
//     whatever the order of its terms) recorded.
Quz_Relation *Quz_RelationAggregate(Quz_Relation *relation, Quz_IntVector *groupAttrs,
                                    const Quz_AggregateTerm *terms, int termCount, Quz_ErrorInfo *errorInfo);

// Quz_AggregateCmd --
//     ::quz::util::aggregate relationValue groupAttrs ?function ?attr? name ...?
//     Errors: UNKNOWN_ATTR, BAD_AGGREGATE (an unknown function word) and
//     those of Quz_RelationAggregate, as QUZ util aggregate SYMBOL param.
int Quz_AggregateCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

#endif
