// floors.cpp --
//
//     The unavoidable work of some cases, measured on the machine at hand
//     beside the package: allocation, hashing and reference counting over
//     Tcl_Obj values, and nothing else. One command,
//
//         benchloop::floor case rows ?more?
//
//     over rows of name-value lists with Id first (the orders of all.tcl):
//       build     a record of the values per row, entered in a string-keyed
//                 hash table by its Id's text;
//       join-key  the same records for `more` (rows keyed by their first
//                 value), then one joined record per row found there by its
//                 attribute named in the sixth word of the row (Customer);
//       project   one record per distinct Grp value (the third word);
//       group     a count per distinct Grp value;
//       aggregate a count, and the sum, mean, least and greatest Amount
//                 (the last value, read as an integer), per distinct Grp
//                 value, entered in a hash table by that integer itself;
//                 then a record of new objects for each group;
//       print     the text of the rows as lists of lists;
//       parse     `rows` is text of lists of lists: its rows and values read
//                 back, each value as an integer, each Id entered as in build.
//     Everything made is freed before the command returns.

#include <tcl.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Table {
    Tcl_HashTable table;
    explicit Table(int keys = TCL_STRING_KEYS) { Tcl_InitHashTable(&table, keys); }
    ~Table() { Tcl_DeleteHashTable(&table); }
    // The entry of `value`'s text, written as its length and bytes; made
    // when `isNew` is given, else null when there is none.
    Tcl_HashEntry *enter(Tcl_Obj *value, int *isNew)
    {
        int length;
        const char *text = Tcl_GetStringFromObj(value, &length);
        Tcl_DString key;
        Tcl_DStringInit(&key);
        char digits[16];
        Tcl_DStringAppend(&key, digits, snprintf(digits, sizeof(digits), "%d:", length));
        Tcl_DStringAppend(&key, text, length);
        Tcl_HashEntry *entry = isNew ? Tcl_CreateHashEntry(&table, Tcl_DStringValue(&key), isNew)
                                     : Tcl_FindHashEntry(&table, Tcl_DStringValue(&key));
        Tcl_DStringFree(&key);
        return entry;
    }
};

// A record of values, each held with one reference.
struct Records {
    std::vector<Tcl_Obj **> all;
    std::vector<int> sizes;
    Tcl_Obj **make(int count, Tcl_Obj *const *values)
    {
        Tcl_Obj **record = reinterpret_cast<Tcl_Obj **>(Tcl_Alloc(sizeof(Tcl_Obj *) * count));
        for (int i = 0; i < count; ++i) {
            record[i] = values[i];
            Tcl_IncrRefCount(record[i]);
        }
        all.push_back(record);
        sizes.push_back(count);
        return record;
    }
    ~Records()
    {
        for (size_t r = 0; r < all.size(); ++r) {
            for (int i = 0; i < sizes[r]; ++i) {
                Tcl_DecrRefCount(all[r][i]);
            }
            Tcl_Free(reinterpret_cast<char *>(all[r]));
        }
    }
};

// One group of the aggregate case: its values so far.
struct Summary {
    Tcl_Obj *group;   // the first row's Grp value
    long long count = 0;
    long long sum = 0;
    long least = 0, greatest = 0;
    Tcl_Obj *leastObj = nullptr, *greatestObj = nullptr;
    void add(Tcl_Obj *value)
    {
        long number;
        Tcl_GetLongFromObj(nullptr, value, &number);
        sum += number;
        if (count++ == 0 || number < least) {
            least = number;
            leastObj = value;
        }
        if (count == 1 || number > greatest) {
            greatest = number;
            greatestObj = value;
        }
    }
};

// The values of a name-value row.
int
rowValues(Tcl_Interp *interp, Tcl_Obj *row, std::vector<Tcl_Obj *> *values)
{
    int c;
    Tcl_Obj **v;
    if (Tcl_ListObjGetElements(interp, row, &c, &v) != TCL_OK) {
        return TCL_ERROR;
    }
    values->clear();
    for (int i = 1; i < c; i += 2) {
        values->push_back(v[i]);
    }
    return TCL_OK;
}

int
FloorCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char *cases[] = {"build", "join-key", "project", "group", "aggregate", "print", "parse", nullptr};
    enum { BUILD, JOIN_KEY, PROJECT, GROUP, AGGREGATE, PRINT, PARSE };
    int which, rowc;
    Tcl_Obj **rowv;
    if (objc < 3 || Tcl_GetIndexFromObj(interp, objv[1], cases, "case", 0, &which) != TCL_OK ||
        Tcl_ListObjGetElements(interp, objv[2], &rowc, &rowv) != TCL_OK) {
        if (objc < 3) {
            Tcl_WrongNumArgs(interp, 1, objv, "case rows ?more?");
        }
        return TCL_ERROR;
    }
    Records records;
    Table table;
    std::vector<Tcl_Obj *> values, other;
    std::vector<Summary> summaries;
    Table integers(TCL_ONE_WORD_KEYS);
    int isNew;
    if (which == PRINT) {
        Tcl_DString text;
        Tcl_DStringInit(&text);
        for (int r = 0; r < rowc; ++r) {
            int c;
            Tcl_Obj **v;
            Tcl_ListObjGetElements(nullptr, rowv[r], &c, &v);
            Tcl_DStringStartSublist(&text);
            for (int i = 0; i < c; ++i) {
                Tcl_DStringAppendElement(&text, Tcl_GetString(v[i]));
            }
            Tcl_DStringEndSublist(&text);
        }
        Tcl_SetObjResult(interp, Tcl_NewIntObj(Tcl_DStringLength(&text)));
        Tcl_DStringFree(&text);
        return TCL_OK;
    }
    if (which == JOIN_KEY) {
        int morec;
        Tcl_Obj **morev;
        if (objc != 4 || Tcl_ListObjGetElements(interp, objv[3], &morec, &morev) != TCL_OK) {
            return TCL_ERROR;
        }
        for (int r = 0; r < morec; ++r) {
            rowValues(nullptr, morev[r], &other);
            Tcl_SetHashValue(table.enter(other[0], &isNew), records.make(static_cast<int>(other.size()), other.data()));
        }
    }
    for (int r = 0; r < rowc; ++r) {
        if (which == PARSE) {
            // A fresh copy of the row's text, read as a list of integers.
            Tcl_Obj *copy = Tcl_NewStringObj(Tcl_GetString(rowv[r]), -1);
            Tcl_IncrRefCount(copy);
            int c;
            Tcl_Obj **v;
            Tcl_ListObjGetElements(nullptr, copy, &c, &v);
            values.assign(v, v + c);
            for (int i = 1; i < c; i += 2) {
                long number;
                Tcl_GetLongFromObj(nullptr, v[i], &number);
            }
            Tcl_SetHashValue(table.enter(values[1], &isNew), records.make(c, values.data()));
            Tcl_DecrRefCount(copy);
            continue;
        }
        if (rowValues(interp, rowv[r], &values) != TCL_OK) {
            return TCL_ERROR;
        }
        switch (which) {
        case BUILD:
            Tcl_SetHashValue(table.enter(values[0], &isNew), records.make(static_cast<int>(values.size()), values.data()));
            break;
        case JOIN_KEY: {
            Tcl_HashEntry *entry = table.enter(values[2], nullptr);
            if (entry != nullptr) {
                values.push_back(static_cast<Tcl_Obj **>(Tcl_GetHashValue(entry))[1]);
                records.make(static_cast<int>(values.size()), values.data());
            }
            break;
        }
        case PROJECT:
            table.enter(values[1], &isNew);
            if (isNew) {
                records.make(1, &values[1]);
            }
            break;
        case GROUP: {
            Tcl_HashEntry *entry = table.enter(values[1], &isNew);
            Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(
                                        (isNew ? 0 : reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry))) + 1));
            break;
        }
        case AGGREGATE: {
            // Grouped by the integer itself, as the package groups on one
            // integer attribute: no text is made.
            long group;
            Tcl_GetLongFromObj(nullptr, values[1], &group);
            Tcl_HashEntry *entry = Tcl_CreateHashEntry(&integers.table, reinterpret_cast<char *>(group), &isNew);
            if (isNew) {
                Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(summaries.size()));
                summaries.push_back(Summary{values[1]});
            }
            summaries[reinterpret_cast<size_t>(Tcl_GetHashValue(entry))].add(values[3]);
            break;
        }
        }
    }
    for (const Summary &summary : summaries) {
        Tcl_Obj *made[] = {summary.group, Tcl_NewWideIntObj(summary.count), Tcl_NewWideIntObj(summary.sum),
                           Tcl_NewDoubleObj(static_cast<double>(summary.sum) / summary.count), summary.leastObj,
                           summary.greatestObj};
        records.make(6, made);
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(static_cast<int>(records.all.size() + table.table.numEntries)));
    return TCL_OK;
}

} // namespace

void
Benchloop_InitFloors(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "benchloop::floor", FloorCmd, nullptr, nullptr);
}
