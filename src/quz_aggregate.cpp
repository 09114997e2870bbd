// quz_aggregate.cpp --
//
//     Aggregates in one pass over the relation: each tuple's group is
//     numbered by the key of its grouping values (Quz_KeyIndex), each term
//     keeps one accumulator per group, and the result tuples are made from
//     the accumulators at the end.

#include "quz_aggregate.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "quz_attribute.h"
#include "quz_cmdwords.h"
#include "quz_key.h"
#include "quz_keyindex.h"
#include "quz_memory.h"
#include "quz_owner.h"
#include "quz_relationheading.h"
#include "quz_relationobj.h"
#include "quz_tcltypes.h"
#include "quz_tupleheading.h"

namespace {

struct FunctionRow {
    Quz_AggregateFunction id;
    const char *word;
    bool takesAttr;
};

constexpr FunctionRow functions[] = {
    {QUZ_AGGREGATE_COUNT, "count", false},
    {QUZ_AGGREGATE_SUM, "sum", true},
    {QUZ_AGGREGATE_AVG, "avg", true},
    {QUZ_AGGREGATE_MIN, "min", true},
    {QUZ_AGGREGATE_MAX, "max", true},
    {QUZ_AGGREGATE_LIST, "list", true},
};
static_assert(Quz_RowsMatchEnum(functions, QUZ_AGGREGATE_FUNCTIONS), "function rows match Quz_AggregateFunction");

constexpr char aggregateUsage[] = "relationValue groupAttrs ?function ?attr? name ...?";

// How a term takes the values of a group's tuples.
enum class Step { Count, IntSum, DoubleSum, Least, Greatest, Collect };

// A term, with what the pass over the tuples needs of it.
struct Plan {
    Quz_AggregateFunction function;
    Step step;
    int attr;                        // position read; unused by Count
    const Quz_Attribute *attribute;  // the attribute read; null for Count
    bool emptyIsNone;                // an empty value is no value (int and double attributes)
};

// The state of one term for one group.
struct Accumulator {
    long long count = 0;             // values taken
    long long low = 0;               // IntSum: the sum modulo 2^64, and how often
    long long wraps = 0;             // it wrapped past the top, less past the bottom
    double sum = 0.0;                // DoubleSum: the sum, and the rounding error it
    double compensation = 0.0;       // lost (Neumaier's compensated summation)
    Tcl_Obj *value = nullptr;        // Least, Greatest: the value so far, held by its
                                     // tuple; Collect: the list, one reference
};

void
addInteger(Accumulator &a, long long x)
{
    long long sum;
    if (__builtin_add_overflow(a.low, x, &sum)) {
        a.wraps += x < 0 ? -1 : 1;
    }
    a.low = sum;
    ++a.count;
}

void
addDouble(Accumulator &a, double x)
{
    double t = a.sum + x;
    a.compensation += std::fabs(a.sum) >= std::fabs(x) ? (a.sum - t) + x : (x - t) + a.sum;
    a.sum = t;
    ++a.count;
}

// The compensated sum; an infinite or NaN sum stays as it is (its
// compensation means nothing).
double
doubleTotal(const Accumulator &a)
{
    return std::isfinite(a.sum) ? a.sum + a.compensation : a.sum;
}

// The exact integer sum, as near as a long double holds it.
long double
integerTotal(const Accumulator &a)
{
    return static_cast<long double>(a.wraps) * 18446744073709551616.0L + static_cast<long double>(a.low);
}

// A new double value as a double attribute stores it: every NaN the one NaN.
Tcl_Obj *
newDoubleObj(double d)
{
    return Tcl_NewDoubleObj(std::isnan(d) ? Quz_TclCanonicalNaN() : d);
}

// Whether `value` is a value for the plan: not the empty value of an int
// or double attribute.
bool
isValue(const Plan &plan, Tcl_Obj *value)
{
    return !plan.emptyIsNone || !Quz_TclIsEmptyString(value);
}

// Takes `value` of one tuple into the accumulator.
void
take(const Plan &plan, Accumulator &a, Tcl_Obj *value)
{
    switch (plan.step) {
    case Step::Count:   // the group counts its tuples
        break;
    case Step::IntSum: {
        // An empty value reads as neither number, and is left out.
        long number;
        if (Quz_KeyReadInteger(value, &number)) {
            addInteger(a, number);
        }
        break;
    }
    case Step::DoubleSum: {
        double d;
        if (Quz_TclDoubleValue(value, &d)) {
            addDouble(a, d);
        }
        break;
    }
    case Step::Least:
    case Step::Greatest:
        if (isValue(plan, value)) {
            int order = a.value == nullptr ? 0 : Quz_AttributeValueCompare(plan.attribute, value, a.value);
            if (a.value == nullptr || (plan.step == Step::Least ? order < 0 : order > 0)) {
                a.value = value;
            }
        }
        break;
    case Step::Collect:
        if (a.value == nullptr) {
            a.value = Tcl_NewListObj(0, nullptr);
            Tcl_IncrRefCount(a.value);
        }
        Tcl_ListObjAppendElement(nullptr, a.value, value);
        break;
    }
}

// The result value of a term for a group of `tuples` tuples.
// Results:
//     A new object or the value found (the result tuple takes its
//     reference), or null with SUM_OVERFLOW recorded.
Tcl_Obj *
resultValue(const Plan &plan, const Accumulator &a, int tuples, Quz_ErrorInfo *errorInfo)
{
    switch (plan.function) {
    case QUZ_AGGREGATE_COUNT:
        return Tcl_NewWideIntObj(tuples);
    case QUZ_AGGREGATE_SUM:
        if (a.count == 0) {
            return Tcl_NewObj();
        }
        if (plan.step == Step::DoubleSum) {
            return newDoubleObj(doubleTotal(a));
        }
        if (a.wraps != 0) {
            Quz_ErrorInfoSetError(errorInfo, SUM_OVERFLOW, plan.attribute->name);
            return nullptr;
        }
        return Tcl_NewWideIntObj(a.low);
    case QUZ_AGGREGATE_AVG:
        if (a.count == 0) {
            return Tcl_NewObj();
        }
        if (plan.step == Step::DoubleSum) {
            return newDoubleObj(doubleTotal(a) / static_cast<double>(a.count));
        }
        return newDoubleObj(static_cast<double>(integerTotal(a) / a.count));
    case QUZ_AGGREGATE_MIN:
    case QUZ_AGGREGATE_MAX:
    case QUZ_AGGREGATE_LIST:
        return a.value != nullptr ? a.value : Tcl_NewObj();
    case QUZ_AGGREGATE_FUNCTIONS:
        break;
    }
    QUZ_PANIC("unknown aggregate function %d", plan.function);
}

// The plan of `term` over attributes of `heading`.
// Results: true, or false with BAD_AGGREGATE_TYPE recorded.
bool
planFor(const Quz_AggregateTerm &term, Quz_TupleHeading *heading, Plan *plan, Quz_ErrorInfo *errorInfo)
{
    *plan = {term.function, Step::Count, term.attr, nullptr, false};
    if (term.function == QUZ_AGGREGATE_COUNT) {
        return true;
    }
    const Quz_Attribute *attr = Quz_TupleHeadingFetch(heading, term.attr);
    bool integer = Quz_AttributeIsInteger(attr);
    bool numeric = integer || Quz_AttributeIsDouble(attr);
    plan->attribute = attr;
    plan->emptyIsNone = numeric;
    switch (term.function) {
    case QUZ_AGGREGATE_SUM:
    case QUZ_AGGREGATE_AVG:
        if (!numeric) {
            Quz_ErrorInfoSetError(errorInfo, BAD_AGGREGATE_TYPE, attr->name);
            return false;
        }
        plan->step = integer ? Step::IntSum : Step::DoubleSum;
        return true;
    case QUZ_AGGREGATE_MIN:
        plan->step = Step::Least;
        return true;
    case QUZ_AGGREGATE_MAX:
        plan->step = Step::Greatest;
        return true;
    case QUZ_AGGREGATE_LIST:
        plan->step = Step::Collect;
        return true;
    case QUZ_AGGREGATE_COUNT:
    case QUZ_AGGREGATE_FUNCTIONS:
        break;
    }
    QUZ_PANIC("unknown aggregate function %d", term.function);
}

// The result attribute of a plan, named `name`: sums, least and greatest
// values keep the attribute's type.
Quz_Attribute *
resultAttribute(const Plan &plan, const char *name)
{
    switch (plan.function) {
    case QUZ_AGGREGATE_COUNT:
        return Quz_AttributeNewTclType(name, "int");
    case QUZ_AGGREGATE_AVG:
        return Quz_AttributeNewTclType(name, "double");
    case QUZ_AGGREGATE_LIST:
        return Quz_AttributeNewTclType(name, "list");
    case QUZ_AGGREGATE_SUM:
    case QUZ_AGGREGATE_MIN:
    case QUZ_AGGREGATE_MAX:
        return Quz_AttributeRename(plan.attribute, name);
    case QUZ_AGGREGATE_FUNCTIONS:
        break;
    }
    QUZ_PANIC("unknown aggregate function %d", plan.function);
}

// The groups of one relation and their accumulators, one per plan.
class Groups {
public:
    Groups(Quz_Relation *relation, Quz_IntVector *groupAttrs, const std::vector<Plan, Quz_StdAllocator<Plan>> &plans)
        : plans_(plans), positions_(Quz_IntVectorBegin(groupAttrs)), count_(Quz_IntVectorSize(groupAttrs)),
          keys_(Quz_KeyIndexIntegerKeys(relation->heading->tupleHeading, positions_, count_))
    {
        if (count_ == 0) {
            open(nullptr);
        }
    }
    ~Groups()
    {
        for (size_t s = 0; s < plans_.size(); ++s) {
            if (plans_[s].step == Step::Collect) {
                for (size_t g = 0; g < firsts_.size(); ++g) {
                    if (Tcl_Obj *list = at(static_cast<int>(g))[s].value) {
                        Tcl_DecrRefCount(list);
                    }
                }
            }
        }
    }
    Groups(const Groups &) = delete;
    Groups &operator=(const Groups &) = delete;

    void
    add(Quz_Tuple *tuple)
    {
        int group = 0;
        if (count_ != 0) {
            bool isNew;
            group = keys_.add(tuple, positions_, count_, &isNew);
            if (isNew) {
                open(tuple);
            }
        }
        ++tuples_[static_cast<size_t>(group)];
        Accumulator *accumulators = at(group);
        for (size_t s = 0; s < plans_.size(); ++s) {
            if (plans_[s].step != Step::Count) {
                take(plans_[s], accumulators[s], tuple->values[plans_[s].attr]);
            }
        }
    }

    int size() const { return static_cast<int>(firsts_.size()); }

    // The result tuple of `group`: its grouping values, then the terms'.
    // Results: a new tuple with refCount 0, or null with SUM_OVERFLOW recorded.
    Quz_Tuple *
    resultTuple(int group, Quz_TupleHeading *heading, Quz_ErrorInfo *errorInfo)
    {
        Quz_Tuple *tuple = Quz_TupleNew(heading);
        Quz_Tuple *first = firsts_[static_cast<size_t>(group)];
        for (int i = 0; i < count_; ++i) {
            tuple->values[i] = first->values[positions_[i]];
            Tcl_IncrRefCount(tuple->values[i]);
        }
        Accumulator *accumulators = at(group);
        for (size_t s = 0; s < plans_.size(); ++s) {
            Tcl_Obj *value = resultValue(plans_[s], accumulators[s], tuples_[static_cast<size_t>(group)], errorInfo);
            if (value == nullptr) {
                Quz_TupleDelete(tuple);
                return nullptr;
            }
            tuple->values[count_ + static_cast<int>(s)] = value;
            Tcl_IncrRefCount(value);
        }
        return tuple;
    }

private:
    // Starts a group whose first tuple is `first` (null for the one group
    // of no grouping attributes).
    void
    open(Quz_Tuple *first)
    {
        firsts_.push_back(first);
        tuples_.push_back(0);
        accumulators_.resize(accumulators_.size() + plans_.size());
    }

    Accumulator *at(int group) { return accumulators_.data() + static_cast<size_t>(group) * plans_.size(); }

    const std::vector<Plan, Quz_StdAllocator<Plan>> &plans_;
    const int *positions_;                                          // the grouping attributes
    int count_;                                                     // how many
    Quz_KeyIndex keys_;                                             // grouping key -> group
    std::vector<Quz_Tuple *, Quz_StdAllocator<Quz_Tuple *>> firsts_;  // each group's first tuple
    std::vector<int, Quz_StdAllocator<int>> tuples_;                 // each group's tuples
    std::vector<Accumulator, Quz_StdAllocator<Accumulator>> accumulators_;   // by group, then plan
};

} // namespace

Quz_AggregateFunction
Quz_AggregateFunctionFind(const char *word)
{
    for (const FunctionRow &row : functions) {
        if (std::strcmp(row.word, word) == 0) {
            return row.id;
        }
    }
    return QUZ_AGGREGATE_FUNCTIONS;
}

bool
Quz_AggregateFunctionTakesAttr(Quz_AggregateFunction function)
{
    return functions[function].takesAttr;
}

Quz_Relation *
Quz_RelationAggregate(Quz_Relation *relation, Quz_IntVector *groupAttrs, const Quz_AggregateTerm *terms,
                      int termCount, Quz_ErrorInfo *errorInfo)
{
    Quz_TupleHeading *source = relation->heading->tupleHeading;
    Quz_RelationHeadingRef groupHeading(Quz_RelationHeadingSubset(relation->heading, groupAttrs));
    Quz_TupleHeadingRef tupleHeading(Quz_TupleHeadingExtend(groupHeading.get()->tupleHeading, termCount));
    std::vector<Plan, Quz_StdAllocator<Plan>> plans(static_cast<size_t>(termCount));
    for (int s = 0; s < termCount; ++s) {
        if (!planFor(terms[s], source, &plans[static_cast<size_t>(s)], errorInfo)) {
            return nullptr;
        }
        Quz_Attribute *attr = resultAttribute(plans[static_cast<size_t>(s)], terms[s].name);
        if (Quz_TupleHeadingPushBack(tupleHeading.get(), attr) == Quz_TupleHeadingEnd(tupleHeading.get())) {
            Quz_AttributeDelete(attr);
            Quz_ErrorInfoSetError(errorInfo, DUPLICATE_ATTR, terms[s].name);
            return nullptr;
        }
    }
    Groups groups(relation, groupAttrs, plans);
    for (Quz_RelationIter t = Quz_RelationBegin(relation); t != Quz_RelationEnd(relation); ++t) {
        groups.add(*t);
    }
    Quz_RelationOwner result(
        Quz_RelationNew(Quz_RelationHeadingExtend(groupHeading.get(), tupleHeading.get(), 0)));
    Quz_RelationReserve(result.get(), groups.size());
    for (int g = 0; g < groups.size(); ++g) {
        Quz_Tuple *tuple = groups.resultTuple(g, tupleHeading.get(), errorInfo);
        if (tuple == nullptr) {
            return nullptr;
        }
        // Groups differ in their grouping values, and so on every identifier.
        Quz_RelationAppendUnique(result.get(), tuple);
    }
    return result.release();
}

int
Quz_AggregateCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Quz_Relation *relation;
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 1, objv, aggregateUsage);
        return TCL_ERROR;
    }
    if ((relation = Quz_RelationObjGet(interp, objv[1])) == nullptr) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo errorInfo(CMD_UTIL, OPT_AGGREGATE);
    Quz_TupleHeading *heading = relation->heading->tupleHeading;
    // Read from a copy when it is the relation argument itself.
    Quz_HeldWord groupList(objv[2], objv[1]);
    int nameCount;
    Tcl_Obj **names;
    if (Tcl_ListObjGetElements(interp, groupList.get(), &nameCount, &names) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_IntVectorOwner groupAttrs(Quz_IntVectorNewEmpty(nameCount));
    for (int i = 0; i < nameCount; ++i) {
        int index = Quz_TupleHeadingIndexOf(heading, Tcl_GetString(names[i]));
        if (index < 0) {
            return Quz_InterpFail(interp, &errorInfo, UNKNOWN_ATTR, names[i]);
        }
        Quz_IntVectorSetAdd(groupAttrs.get(), index);
    }
    // The words are read as strings only, so that none changes its
    // representation under the relation argument.
    std::vector<Quz_AggregateTerm, Quz_StdAllocator<Quz_AggregateTerm>> terms;
    for (int i = 3; i < objc;) {
        Quz_AggregateFunction function = Quz_AggregateFunctionFind(Tcl_GetString(objv[i]));
        if (function == QUZ_AGGREGATE_FUNCTIONS) {
            return Quz_InterpFail(interp, &errorInfo, BAD_AGGREGATE, objv[i]);
        }
        int words = Quz_AggregateFunctionTakesAttr(function) ? 2 : 1;
        if (i + words >= objc) {
            Tcl_WrongNumArgs(interp, 1, objv, aggregateUsage);
            return TCL_ERROR;
        }
        int attr = -1;
        if (words == 2 && (attr = Quz_TupleHeadingIndexOf(heading, Tcl_GetString(objv[i + 1]))) < 0) {
            return Quz_InterpFail(interp, &errorInfo, UNKNOWN_ATTR, objv[i + 1]);
        }
        terms.push_back({function, attr, Tcl_GetString(objv[i + words])});
        i += 1 + words;
    }
    Quz_Relation *result =
        Quz_RelationAggregate(relation, groupAttrs.get(), terms.data(), static_cast<int>(terms.size()), &errorInfo);
    if (result == nullptr) {
        return Quz_InterpFail(interp, &errorInfo);
    }
    Tcl_SetObjResult(interp, Quz_RelationObjNew(result));
    return TCL_OK;
}
