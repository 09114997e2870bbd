// quz_commitsql.cpp --
//
//     The statements of a commit, built from the relvars' logs. Values go
//     as the binding of SQLite would need them and TDBC takes them: a text
//     column's values as strings (SQLite's binding binds a value by its Tcl
//     type, so a boolean would go as a number), a NaN as the text NaN.

#include "quz_commitsql.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "quz_relation.h"
#include "quz_relationheading.h"
#include "quz_relationobj.h"
#include "quz_attribute.h"
#include "quz_tuple.h"
#include "quz_tupleheading.h"
#include "quz_tupleobj.h"

namespace {

// Takes a reference on the object and returns it, so that a new object can be made and stored in
// one initializer. Whoever stores the result owes the matching decrement: ~Quz_SqlCommit pays it
// for operations and Quz_SqlPlaceDelete for places.
Tcl_Obj *
held(Tcl_Obj *obj)
{
    Tcl_IncrRefCount(obj);
    return obj;
}

// Chooses the object to bind for one value from its column's kind letter. The result is either
// `value` itself, which its tuple holds, or a new object with refCount 0, so a caller must hand it
// to something that takes a reference, as the list in tupleValues does.
Tcl_Obj *
sqlValue(Tcl_Obj *value, char kind)
{
    static const Tcl_ObjType *doubleType = Tcl_GetObjType("double");
    if (kind == 'i') {
        return value;
    }
    if (kind == 'd') {
        // The type is tested first because internalRep is a union: doubleValue means something
        // only when the object holds a double.
        if (value->typePtr == doubleType && std::isnan(value->internalRep.doubleValue)) {
            return Tcl_NewStringObj("NaN", 3);
        }
        return value;
    }
    // An object without a type is already a plain string and is shared; any other is replaced by a
    // new untyped string, so that a boolean `true` in a text column goes as the text true.
    if (value->typePtr == nullptr) {
        return value;
    }
    int length;
    const char *text = Tcl_GetStringFromObj(value, &length);
    return Tcl_NewStringObj(text, length);
}

// Decides whether tupleValues must go through the tuple's text: one nested tuple or relation
// attribute is enough.
bool
hasCompound(Quz_TupleHeading *heading)
{
    return std::any_of(heading->start, heading->finish,
                       [](const Quz_Attribute *attr) { return attr->attrType != Tcl_Type; });
}

// A tuple's values as its columns hold them. A tuple or relation value is
// written as the tuple's text writes it (a tuple's value list, a
// relation's body), which is what loading reads back.
Tcl_Obj *
tupleValues(Quz_Tuple *tuple, const char *kinds, int degree)
{
    // The list returned has refCount 0 and one element per column, in heading order. `kinds` must
    // have at least `degree` letters, one for each value.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_Obj *texts = nullptr;
    Tcl_Obj **elements = nullptr;
    if (hasCompound(tuple->heading)) {
        // The text is the value list as a list element.
        char *text = Quz_TupleValueStringOf(tuple);
        // The text reads as a list of one element, so index 0 unwraps it to the real value list,
        // which alternates names and values.
        Tcl_Obj *element = Tcl_NewStringObj(text, -1);
        Tcl_Free(text);
        Tcl_IncrRefCount(element);
        Tcl_ListObjIndex(nullptr, element, 0, &texts);
        // The inner list is held before the outer one is dropped, since the outer list's reference
        // may be the only one that keeps it alive.
        Tcl_IncrRefCount(texts);
        Tcl_DecrRefCount(element);
        int count;
        // A list of any other length cannot be matched to the attributes by position, so
        // `elements` becomes null and each value goes through sqlValue instead.
        if (Tcl_ListObjGetElements(nullptr, texts, &count, &elements) != TCL_OK || count != 2 * degree) {
            elements = nullptr;
        }
    }
    for (int i = 0; i < degree; ++i) {
        // The value of attribute i stands at 2 * i + 1. For a tuple with the text Id 1 Pos {X 1 Y
        // 2}, attribute 1 takes elements[3], the text X 1 Y 2, while Id still comes from the
        // tuple's own values.
        bool compound = elements != nullptr && tuple->heading->start[i]->attrType != Tcl_Type;
        Tcl_ListObjAppendElement(nullptr, list, compound ? Tcl_DuplicateObj(elements[2 * i + 1])
                                                         : sqlValue(tuple->values[i], kinds[i]));
    }
    if (texts != nullptr) {
        Tcl_DecrRefCount(texts);
    }
    return list;
}

// The text of a statement being made, from its verb and table on, and the
// kinds of its parameters.
struct StatementText {
    // The verb carries its own trailing space, and the table's text is added exactly as it stands.
    // The clauses that follow are appended straight to `sql`, with one letter added to `kinds` for
    // each parameter.
    StatementText(const char *verb, Tcl_Obj *table)
    {
        Tcl_DStringInit(&sql);
        Tcl_DStringInit(&kinds);
        Tcl_DStringAppend(&sql, verb, -1);
        Tcl_DStringAppend(&sql, Tcl_GetString(table), -1);
    }
    ~StatementText()
    {
        Tcl_DStringFree(&sql);
        Tcl_DStringFree(&kinds);
    }
    StatementText(const StatementText &) = delete;
    StatementText &operator=(const StatementText &) = delete;
    // Both functions copy the buffer into a new object with refCount 0, so the statement outlives
    // this record. They are called once the text is complete, since later appends would not reach
    // the copy.
    Tcl_Obj *sqlObj() { return Tcl_NewStringObj(Tcl_DStringValue(&sql), Tcl_DStringLength(&sql)); }
    Tcl_Obj *kindsObj() { return Tcl_NewStringObj(Tcl_DStringValue(&kinds), Tcl_DStringLength(&kinds)); }

    Tcl_DString sql;
    Tcl_DString kinds;
};

// The statements of one relvar.
class RelvarSql {
public:
    // The pointers taken here lie inside the place's own objects. They stay good only while the
    // place lives and its column and id objects keep their list representation.
    RelvarSql(Quz_Relvar *relvar, Quz_SqlPlace *place, Quz_SqlCommit *commit)
        : relvar_(relvar), place_(place), commit_(commit), nextKey_(place->nextKey)
    {
        kinds_ = Tcl_GetStringFromObj(place->kinds, &degree_);
        int columnCount;
        Tcl_ListObjGetElements(nullptr, place->columns, &columnCount, &columns_);
        Tcl_ListObjGetElements(nullptr, place->ids, &idCount_, &ids_);
    }
    RelvarSql(const RelvarSql &) = delete;
    RelvarSql &operator=(const RelvarSql &) = delete;
    // The key reached is recorded beside the place and not written into it: nothing here changes
    // place->nextKey, so a commit that is dropped leaves the place's numbering as it was.
    ~RelvarSql() { commit_->nextKeys.emplace_back(place_, nextKey_); }

    void
    replay(const Quz_RelvarChange &change)
    {
        switch (change.kind) {
        case RELVAR_INSERT:
            insert(change.newTuple);
            break;
        case RELVAR_ERASE:
            erase(change.oldTuple);
            break;
        case RELVAR_UPDATE:
            update(change.oldTuple, change.newTuple);
            break;
        // A replacement has no single tuple to replay. Quz_CommitSql stops its replay at the first
        // one and calls difference for the rest.
        case RELVAR_REPLACE:
            break;
        }
    }

    void difference(Quz_Relation *before, Quz_Relation *after);

private:

    // Appends a statement of one row; a null row gives a row of no values.
    void
    statement(Tcl_Obj *sql, Tcl_Obj *kinds, Tcl_Obj *row)
    {
        // Ends the current run of insertions, so that a later insertion opens a new operation
        // after this statement. Without it, rows would join an operation that comes earlier, and
        // the order of the changes would be lost.
        insertion_ = nullptr;
        Tcl_Obj *rows = Tcl_NewListObj(1, &row);
        commit_->operations.push_back(
            Quz_SqlOperation{nullptr, held(sql), held(kinds), held(rows), nullptr, 0, nullptr, 0});
    }

    // An insertion joins the rows of the statement before when that is an
    // insertion.
    void
    insert(Quz_Tuple *tuple)
    {
        // The new operation records the key of its first row only; the rows after it count up from
        // there. With nextKey_ at 8, three tuples in a row give one operation with firstKey 8 and
        // the keys 8, 9 and 10, and nextKey_ ends at 11.
        if (insertion_ == nullptr) {
            commit_->operations.push_back(Quz_SqlOperation{
                held(Tcl_NewStringObj(relvar_->name, -1)), held(place_->insertSql), held(place_->kinds), nullptr,
                Quz_PtrVectorNew(4), nextKey_, held(place_->insertManySql), place_->manyRows});
            insertion_ = commit_->operations.back().tuples;
        }
        // The operation keeps the tuple and not its values, which are made later, so it needs a
        // reference of its own until ~Quz_SqlCommit gives it back.
        Quz_TupleReference(tuple);
        Quz_PtrVectorPushBack(insertion_, tuple);
        ++nextKey_;
    }

    // The WHERE clause that finds a tuple's row, its parameters numbered
    // from `first`; their kinds and values are appended. An empty value of
    // a numeric column is NULL there.
    void
    appendKey(Tcl_DString *sql, Quz_Tuple *tuple, int first, Tcl_DString *kinds, Tcl_Obj *row) const
    {
        Tcl_Obj *columnValues = tupleValues(tuple, kinds_, degree_);
        Tcl_IncrRefCount(columnValues);
        Tcl_Obj **values;
        int count;
        Tcl_ListObjGetElements(nullptr, columnValues, &count, &values);
        for (int i = 0; i < idCount_; ++i) {
            int position;
            // The result is not looked at: the positions must be ones that Quz_SqlPositionsValid
            // accepts for this number of columns.
            Tcl_GetIntFromObj(nullptr, ids_[i], &position);
            Tcl_Obj *value = values[position];
            Tcl_DStringAppend(sql, i == 0 ? " WHERE " : " AND ", -1);
            Tcl_DStringAppend(sql, Tcl_GetString(columns_[position]), -1);
            int length;
            Tcl_GetStringFromObj(value, &length);
            // In SQL a comparison with NULL by = is never true, so this case needs IS NULL. It
            // uses no parameter: number, kind and value are all left out together. For columns a
            // and c with `first` 3 the clause is a = :p3 AND c = :p4, but with an empty numeric a
            // it is a IS NULL AND c = :p3.
            if (kinds_[position] != 't' && length == 0) {
                Tcl_DStringAppend(sql, " IS NULL", -1);
                continue;
            }
            char parameter[32];
            std::snprintf(parameter, sizeof(parameter), " = :p%d", first++);
            Tcl_DStringAppend(sql, parameter, -1);
            Tcl_DStringAppend(kinds, kinds_ + position, 1);
            // The row takes its own reference on the value, which therefore survives the release
            // of columnValues below. The row itself must still be unshared, as Tcl does not append
            // to a shared list.
            Tcl_ListObjAppendElement(nullptr, row, value);
        }
        Tcl_DecrRefCount(columnValues);
    }

    void
    erase(Quz_Tuple *tuple)
    {
        // The WHERE clause is the only source of parameters here, so they are numbered from 1. The
        // statement takes over `row`, which nobody else holds.
        StatementText text("DELETE FROM ", place_->table);
        Tcl_Obj *row = Tcl_NewListObj(0, nullptr);
        appendKey(&text.sql, tuple, 1, &text.kinds, row);
        statement(text.sqlObj(), text.kindsObj(), row);
    }

    // Sets the columns whose values changed (none: no statement).
    void
    update(Quz_Tuple *old, Quz_Tuple *tuple)
    {
        StatementText text("UPDATE ", place_->table);
        Tcl_Obj *row = Tcl_NewListObj(0, nullptr);
        Tcl_Obj *oldValues = tupleValues(old, kinds_, degree_);
        Tcl_Obj *newValues = tupleValues(tuple, kinds_, degree_);
        Tcl_IncrRefCount(oldValues);
        Tcl_IncrRefCount(newValues);
        Tcl_Obj **befores, **afters;
        int count;
        Tcl_ListObjGetElements(nullptr, oldValues, &count, &befores);
        Tcl_ListObjGetElements(nullptr, newValues, &count, &afters);
        int number = 0;
        for (int i = 0; i < degree_; ++i) {
            Tcl_Obj *before = befores[i];
            Tcl_Obj *after = afters[i];
            // An unchanged value is often the same object in both tuples, which spares the
            // comparison. Otherwise the texts decide, so two spellings of one number count as a
            // change.
            if (before == after || std::strcmp(Tcl_GetString(before), Tcl_GetString(after)) == 0) {
                continue;
            }
            char parameter[32];
            std::snprintf(parameter, sizeof(parameter), " = :p%d", ++number);
            Tcl_DStringAppend(&text.sql, number == 1 ? " SET " : ", ", -1);
            Tcl_DStringAppend(&text.sql, Tcl_GetString(columns_[i]), -1);
            Tcl_DStringAppend(&text.sql, parameter, -1);
            Tcl_DStringAppend(&text.kinds, kinds_ + i, 1);
            Tcl_ListObjAppendElement(nullptr, row, after);
        }
        Tcl_DecrRefCount(oldValues);
        Tcl_DecrRefCount(newValues);
        if (number > 0) {
            // The row is found by the old tuple's values, since the identifying columns may be
            // among those that change. Numbering continues after the SET part: changing only name
            // in a row with id 1 gives SET name = :p1 WHERE id = :p2, with the new name and then 1
            // as the row.
            appendKey(&text.sql, old, number + 1, &text.kinds, row);
            statement(text.sqlObj(), text.kindsObj(), row);
        } else {
            // The unused list has refCount 0, so a reference is taken and dropped to free it.
            Tcl_IncrRefCount(row);
            Tcl_DecrRefCount(row);   // no column changed: no statement
        }
    }

    void rewrite(Quz_Relation *after);

    Quz_Relvar *relvar_;
    Quz_SqlPlace *place_;
    Quz_SqlCommit *commit_;
    // Starts at the place's next key, grows by one per inserted tuple and goes back to 1 in
    // rewrite; the destructor hands it to the commit.
    Tcl_WideInt nextKey_;
    // One letter per column, borrowed from the place's kinds object; degree_ is its length and so
    // also the number of columns.
    const char *kinds_;
    int degree_;
    Tcl_Obj **columns_;
    int idCount_;
    // Positions into columns_ and kinds_ of the columns that identify a row, borrowed from the
    // place.
    Tcl_Obj **ids_;
    Quz_PtrVector *insertion_ = nullptr;   // the tuples of the last statement, an insertion; or null
};

using Tuples = std::vector<Quz_Tuple *, Quz_StdAllocator<Quz_Tuple *>>;

// Empties the table and inserts the whole relation in slot order, numbering again from 1. The
// DELETE has to come first, as the new keys may be ones that old rows still carry.
void
RelvarSql::rewrite(Quz_Relation *after)
{
    statement(Tcl_ObjPrintf("DELETE FROM %s", Tcl_GetString(place_->table)), Tcl_NewObj(), Tcl_NewObj());
    nextKey_ = 1;
    for (int slot = 0; slot < Quz_RelationSlotCount(after); ++slot) {
        if (Quz_Tuple *tuple = Quz_RelationSlotTuple(after, slot)) {
            insert(tuple);
        }
    }
}

// Finds the statements that turn the stored rows of `before` into `after`. An UPDATE leaves a
// row's order key alone and an insertion gets the next key, so row by row changes can only reach
// an order in which the kept tuples keep their sequence and the added ones follow. Any other order
// needs rewrite. Nothing is appended to the commit until the whole of `after` has been scanned and
// that choice is made.
void
RelvarSql::difference(Quz_Relation *before, Quz_Relation *after)
{
    Tuples changed;   // pairs: before, after
    Tuples added;
    bool inOrder = true;
    // Below every slot number, so that a kept tuple from slot 0 passes the first test.
    int lastKept = -1;
    for (int slot = 0; slot < Quz_RelationSlotCount(after); ++slot) {
        Quz_Tuple *tuple = Quz_RelationSlotTuple(after, slot);
        if (tuple == nullptr) {
            continue;
        }
        int was = Quz_RelationFindSlot(before, 0, tuple, nullptr);
        if (was < 0) {
            added.push_back(tuple);
            continue;
        }
        // With `before` holding A B C in slots 0 to 2, `after` as A C D finds slots 0 and 2, then
        // adds D, and is in order. A D C fails because C comes after an addition, and C A because
        // slot 0 follows slot 2.
        inOrder = inOrder && added.empty() && was > lastKept;
        lastKept = was;
        Quz_Tuple *old = Quz_RelationSlotTuple(before, was);
        // A tuple found in `before` may still differ in its other values, so finding it does not
        // prove it unchanged. The pointer test spares the comparison for a tuple that both
        // relations share.
        if (old != tuple && !Quz_TupleEqual(old, tuple)) {
            changed.push_back(old);
            changed.push_back(tuple);
        }
    }
    if (!inOrder) {
        rewrite(after);
        return;
    }
    // Deletions come before updates and insertions, so that where the table has unique columns, a
    // row that is going away cannot clash with a changed or added one.
    for (int slot = 0; slot < Quz_RelationSlotCount(before); ++slot) {
        Quz_Tuple *tuple = Quz_RelationSlotTuple(before, slot);
        if (tuple != nullptr && Quz_RelationFindSlot(after, 0, tuple, nullptr) < 0) {
            erase(tuple);
        }
    }
    // The tuples lie in pairs, the old one at i and the new one at i + 1, hence the step of two.
    for (size_t i = 0; i < changed.size(); i += 2) {
        update(changed[i], changed[i + 1]);
    }
    for (Quz_Tuple *tuple : added) {
        insert(tuple);
    }
}

// A relvar of no attributes: its cardinality.
void
countSql(Quz_Relvar *relvar, Quz_SqlCommit *commit)
{
    // The two values stand in parameter order and match the kinds "it": the cardinality as an
    // integer for :p1, the name as text for :p2.
    Tcl_Obj *values[] = {Tcl_NewIntObj(Quz_RelationCardinality(Quz_RelvarRelation(relvar))),
                         Tcl_NewStringObj(relvar->name, -1)};
    Tcl_Obj *row = Tcl_NewListObj(2, values);
    commit->operations.push_back(
        Quz_SqlOperation{nullptr, held(Tcl_NewStringObj("UPDATE quz_relvars SET cardinality = :p1 WHERE name = :p2", -1)),
                         held(Tcl_NewStringObj("it", 2)), held(Tcl_NewListObj(1, &row)), nullptr, 0, nullptr, 0});
}

} // namespace

// Gives back one reference for each object and each tuple that the operations hold. Insertions
// have no `rows`, and single statements have no `relvar` or `tuples`, so the null tests are needed
// for both sorts.
Quz_SqlCommit::~Quz_SqlCommit()
{
    for (Quz_SqlOperation &operation : operations) {
        for (Tcl_Obj *obj : {operation.relvar, operation.sql, operation.kinds, operation.rows, operation.manySql}) {
            if (obj != nullptr) {
                Tcl_DecrRefCount(obj);
            }
        }
        if (operation.tuples != nullptr) {
            for (Quz_PtrVectorIter t = Quz_PtrVectorBegin(operation.tuples); t != Quz_PtrVectorEnd(operation.tuples);
                 ++t) {
                Quz_TupleUnreference(static_cast<Quz_Tuple *>(*t));
            }
            Quz_PtrVectorDelete(operation.tuples);
        }
    }
}

// Whether a place has a column for each attribute of the relation.
bool
placeFits(Quz_SqlPlace *place, Quz_Relation *relation)
{
    // The kinds object has one letter per column, so its length is compared with the heading's
    // number of attributes. Only the count is checked, not names or types; empty kinds fit a
    // heading without attributes.
    Quz_TupleHeading *heading = relation->heading->tupleHeading;
    return Tcl_GetCharLength(place->kinds) == heading->finish - heading->start;
}

int
Quz_CommitSql(Tcl_Interp *interp, Quz_Transaction *trans, Quz_SqlPlaceFinder find, ClientData clientData,
              Quz_SqlCommit *commit)
{
    Quz_PtrVector *modified = trans->modifiedRelvars;
    for (Quz_PtrVectorIter r = Quz_PtrVectorBegin(modified); r != Quz_PtrVectorEnd(modified); ++r) {
        Quz_Relvar *relvar = static_cast<Quz_Relvar *>(*r);
        Quz_RelvarLog *log = Quz_RelvarInnermostLog(relvar);
        // A relvar whose log is empty, or for which `find` has no place, adds nothing to the
        // commit. The place is looked up only when there are changes.
        Quz_SqlPlace *place = log->count == 0 ? nullptr : find(clientData, relvar->name);
        if (place == nullptr || Tcl_ConvertToType(nullptr, relvar->relObj, &Quz_RelationObjType) != TCL_OK) {
            continue;
        }
        // Checked before any statement is built, because RelvarSql indexes the columns and kinds
        // by attribute position. On this error the operations of earlier relvars stay in `commit`,
        // whose destructor frees them.
        if (!placeFits(place, Quz_RelvarRelation(relvar))) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("the place of relvar %s does not fit its heading", relvar->name));
            return TCL_ERROR;
        }
        // An empty table name marks a place without a table of its own, for which only the
        // cardinality is written.
        if (Tcl_GetCharLength(place->table) == 0) {
            countSql(relvar, commit);
            continue;
        }
        RelvarSql sql(relvar, place, commit);
        int i = 0;
        // Changes are replayed one by one up to the first replacement; one difference, from the
        // relation it replaced to the present one, covers it and all that follows. For a log of
        // insert, update, replace and erase, the first two are replayed and the last two are
        // covered by the difference.
        for (; i < log->count && log->changes[i].kind != RELVAR_REPLACE; ++i) {
            sql.replay(log->changes[i]);
        }
        if (i < log->count) {
            sql.difference(log->changes[i].oldRelation, Quz_RelvarSlots(relvar));
        }
    }
    return TCL_OK;
}

// Gives the operations as one flat list of four words each, so two operations make eight elements:
// insert, relvar, rows and first key, or sql, statement, kinds and rows. The rows of insertions
// are made from their tuples only here.
Tcl_Obj *
Quz_SqlOperationsObj(const Quz_SqlCommit &commit)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const Quz_SqlOperation &operation : commit.operations) {
        if (operation.relvar != nullptr) {
            int degree;
            const char *kinds = Tcl_GetStringFromObj(operation.kinds, &degree);
            Tcl_Obj *rows = Tcl_NewListObj(0, nullptr);
            for (Quz_PtrVectorIter t = Quz_PtrVectorBegin(operation.tuples); t != Quz_PtrVectorEnd(operation.tuples);
                 ++t) {
                Tcl_ListObjAppendElement(nullptr, rows, tupleValues(static_cast<Quz_Tuple *>(*t), kinds, degree));
            }
            Tcl_Obj *words[] = {Tcl_NewStringObj("insert", -1), operation.relvar, rows,
                                Tcl_NewWideIntObj(operation.firstKey)};
            // An index beyond the end counts as the end, so replacing no elements at INT_MAX
            // appends the four words in one call.
            Tcl_ListObjReplace(nullptr, list, INT_MAX, 0, 4, words);
        } else {
            Tcl_Obj *words[] = {Tcl_NewStringObj("sql", -1), operation.sql, operation.kinds, operation.rows};
            Tcl_ListObjReplace(nullptr, list, INT_MAX, 0, 4, words);
        }
    }
    return list;
}

namespace {

// The INSERT of `rows` rows into the table: its columns, then the order
// column, one parameter each per row.
Tcl_Obj *
insertSql(Tcl_Obj *table, Tcl_Obj *orderColumn, Tcl_Obj *const *names, int count, int rows)
{
    Tcl_DString sql;
    Tcl_DStringInit(&sql);
    Tcl_DStringAppend(&sql, "INSERT INTO ", -1);
    Tcl_DStringAppend(&sql, Tcl_GetString(table), -1);
    Tcl_DStringAppend(&sql, " (", -1);
    for (int i = 0; i < count; ++i) {
        Tcl_DStringAppend(&sql, Tcl_GetString(names[i]), -1);
        Tcl_DStringAppend(&sql, ", ", -1);
    }
    Tcl_DStringAppend(&sql, Tcl_GetString(orderColumn), -1);
    Tcl_DStringAppend(&sql, ") VALUES ", -1);
    for (int row = 0; row < rows; ++row) {
        Tcl_DStringAppend(&sql, row == 0 ? "(" : ", (", -1);
        // The loop runs to `count` inclusive, the extra parameter being the order column's.
        // Columns a and b with order column o and two rows give (a, b, o) VALUES (?, ?, ?), (?, ?,
        // ?).
        for (int i = 0; i <= count; ++i) {
            Tcl_DStringAppend(&sql, i == 0 ? "?" : ", ?", -1);
        }
        Tcl_DStringAppend(&sql, ")", -1);
    }
    Tcl_Obj *text = Tcl_NewStringObj(Tcl_DStringValue(&sql), Tcl_DStringLength(&sql));
    Tcl_DStringFree(&sql);
    return text;
}

} // namespace

// Makes a place that holds its own references on the words given and on two INSERT statements
// prepared from them, for one row and for manyRows rows. `columns` must read as a list.
Quz_SqlPlace *
Quz_SqlPlaceNew(Tcl_Obj *table, Tcl_Obj *orderColumn, Tcl_Obj *columns, Tcl_Obj *kinds, Tcl_Obj *ids,
                Tcl_WideInt nextKey)
{
    Quz_SqlPlace *place = static_cast<Quz_SqlPlace *>(Quz_Alloc(sizeof(Quz_SqlPlace)));
    int count;
    Tcl_Obj **names;
    Tcl_ListObjGetElements(nullptr, columns, &count, &names);
    // Keeps the larger INSERT to at most 100 rows and 999 parameters, yet never below one row.
    // With 3 columns, 999 / 4 is 249, so 100 rows are used; with 19 columns, 999 / 20 gives 49
    // rows; with 999 columns the quotient is 0 and becomes 1.
    int manyRows = std::max(1, std::min(100, 999 / (count + 1)));
    *place = Quz_SqlPlace{held(table),
                          held(columns),
                          held(kinds),
                          held(ids),
                          held(insertSql(table, orderColumn, names, count, 1)),
                          held(insertSql(table, orderColumn, names, count, manyRows)),
                          manyRows,
                          nextKey};
    return place;
}

// Operations hold their own references on the statements and outlive the place, but a commit's
// nextKeys has only the place's pointer, so the place must not be deleted while that is still to
// be used.
void
Quz_SqlPlaceDelete(Quz_SqlPlace *place)
{
    for (Tcl_Obj *obj : {place->table, place->columns, place->kinds, place->ids, place->insertSql, place->insertManySql}) {
        Tcl_DecrRefCount(obj);
    }
    Quz_Free(place);
}

// A table with columns needs at least one identifying position, since without one appendKey would
// add no WHERE clause and a DELETE would take every row. With 3 columns {0 2} is accepted and {3}
// refused; with no columns only an empty list is.
bool
Quz_SqlPositionsValid(Tcl_Obj *ids, int columns)
{
    int count;
    Tcl_Obj **positions;
    if (Tcl_ListObjGetElements(nullptr, ids, &count, &positions) != TCL_OK || (count == 0) != (columns == 0)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        int position;
        if (Tcl_GetIntFromObj(nullptr, positions[i], &position) != TCL_OK || position < 0 || position >= columns) {
            return false;
        }
    }
    return true;
}

// The rows of a whole relation in slot order, skipping slots without a tuple, as a new list with
// refCount 0. The order key is not part of a row. Null means that the place does not fit the
// heading, and no message is left.
Tcl_Obj *
Quz_SqlPlaceRows(Quz_SqlPlace *place, Quz_Relation *relation)
{
    if (!placeFits(place, relation)) {
        return nullptr;
    }
    int degree;
    const char *kinds = Tcl_GetStringFromObj(place->kinds, &degree);
    Tcl_Obj *rows = Tcl_NewListObj(0, nullptr);
    for (int slot = 0; slot < Quz_RelationSlotCount(relation); ++slot) {
        if (Quz_Tuple *tuple = Quz_RelationSlotTuple(relation, slot)) {
            Tcl_ListObjAppendElement(nullptr, rows, tupleValues(tuple, kinds, degree));
        }
    }
    return rows;
}

Tcl_Obj *
Quz_SqlTupleValues(Quz_Tuple *tuple, const char *kinds, int degree)
{
    return tupleValues(tuple, kinds, degree);
}

// True when no value needs the detour through the tuple's text, so that each column can be made
// from the tuple's own value alone.
bool
Quz_SqlTupleIsFlat(Quz_Tuple *tuple)
{
    return !hasCompound(tuple->heading);
}
