// quz_relationjoin.h --
//
//     The joins over a join map: the matching tuple pairs, the join
//     operators built on them and the per-tuple matches of summarize.

#ifndef QUZ_RELATIONJOIN_H
#define QUZ_RELATIONJOIN_H

#include <vector>

#include "quz_memory.h"
#include "quz_relation.h"
#include "quz_utils.h"

struct Quz_JoinMap;

// Joins over a join map whose attribute pairs the caller has filled. A pair
// of attributes of one type matches values equal under that type; the
// operators (join, compose, semijoin, semiminus) match the values of a
// pair of different types by their texts.
void Quz_RelationFindJoinTuples(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map);
Quz_Relation *Quz_RelationJoin(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map,
                               Quz_ErrorInfo *errorInfo);
Quz_Relation *Quz_RelationCompose(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map,
                                  Quz_ErrorInfo *errorInfo);
Quz_Relation *Quz_RelationSemiJoin(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map);
Quz_Relation *Quz_RelationSemiMinus(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map);

using Quz_RelationVector = std::vector<Quz_Relation *, Quz_StdAllocator<Quz_Relation *>>;

// Quz_RelationExtractMatching --
//     For every tuple of `left`, the tuples of `right` that agree with it on
//     the attribute pairs of `map`, compared by the keys of their values.
// Results:
//     One new relation per left tuple, in left's order, holding the
//     matching right tuples, each made at its size and with no key entered
//     in its index; the caller deletes them.
Quz_RelationVector Quz_RelationExtractMatching(Quz_Relation *left, Quz_Relation *right, Quz_JoinMap *map);

#endif
