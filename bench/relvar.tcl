# relvar.tcl --
#
#     The relvar cases of the benchmark table, sourced by all.tcl: n
#     single-tuple inserts into an empty table, each its own transaction
#     (relvar insert outside any transaction; SQLite in autocommit mode;
#     dict set) and all in one transaction (relvar eval; BEGIN ... COMMIT);
#     and 1000 single-tuple changes (500 inserts, 500 updates by key) in one
#     transaction into a table of n rows, committed and rolled back, whose
#     cost should not grow with n. Beside the inserts: the same loop reading
#     the relvar's cardinality after each insert (the value is read, not
#     held: no insert copies it), and one that keeps a snapshot taken half
#     way (the insert after it copies the relation once, then the loop goes
#     on as before). And n updates by key (relvar updateone; UPDATE ... WHERE
#     id; the bare loop of bench/bareloop.cpp) on a table of n rows.

set batch 1000

proc newRelvar {} {
    catch {relvar unset ::Loan}
    relvar create ::Loan {Relation {Id int Member string Due int} Id}
}

proc newTable {} {
    catch {db close}
    sqlite3 db :memory:
    db eval {CREATE TABLE loan (id INTEGER PRIMARY KEY, member TEXT, due INTEGER)}
}

# Rows 0 .. n-1, one insert at a time. The loops run in procedures, as
# they would in an application, so that the loop itself costs little.
proc quzInserts {n} {
    for {set i 0} {$i < $n} {incr i} {
        relvar insert ::Loan [list Id $i Member "member $i" Due [expr {$i % 30}]]
    }
}

proc quzInsertsReading {n} {
    for {set i 0} {$i < $n} {incr i} {
        relvar insert ::Loan [list Id $i Member "member $i" Due [expr {$i % 30}]]
        relation cardinality $::Loan
    }
}

proc dictInsertsReading {n} {
    set d [dict create]
    for {set i 0} {$i < $n} {incr i} {
        dict set d $i [list Member "member $i" Due [expr {$i % 30}]]
        dict size $d
    }
}

proc quzInsertsSnapshot {n} {
    for {set i 0} {$i < $n} {incr i} {
        if {$i == $n / 2} {
            set snapshot $::Loan
        }
        relvar insert ::Loan [list Id $i Member "member $i" Due [expr {$i % 30}]]
    }
    relation cardinality $snapshot
}

proc sqliteInserts {n} {
    for {set i 0} {$i < $n} {incr i} {
        db eval {INSERT INTO loan VALUES ($i, 'member ' || $i, $i % 30)}
    }
}

proc dictInserts {n} {
    set d [dict create]
    for {set i 0} {$i < $n} {incr i} {
        dict set d $i [list Member "member $i" Due [expr {$i % 30}]]
    }
}

# The 1000 changes of a batch on a table of n rows: inserts of new rows and
# updates of existing rows by key.
proc quzBatch {n} {
    for {set k 0} {$k < $::batch / 2} {incr k} {
        set id [expr {$n + $k}]
        relvar insert ::Loan [list Id $id Member "member $id" Due 1]
        relvar updateone ::Loan t [list Id [expr {($k * 7919) % $n}]] {tuple update t Due 99}
    }
}

# Updates by key of every row of a table of n rows, one command each.
proc quzUpdates {n} {
    for {set k 0} {$k < $n} {incr k} {
        relvar updateone ::Loan t [list Id $k] {tuple update t Due 99}
    }
}

proc sqliteUpdates {n} {
    for {set k 0} {$k < $n} {incr k} {
        db eval {UPDATE loan SET due = 99 WHERE id = $k}
    }
}

proc sqliteBatch {n} {
    for {set k 0} {$k < $::batch / 2} {incr k} {
        set id [expr {$n + $k}]
        db eval {INSERT INTO loan VALUES ($id, 'member ' || $id, 1)}
        set key [expr {($k * 7919) % $n}]
        db eval {UPDATE loan SET due = 99 WHERE id = $key}
    }
}

proc bench::relvarCases {n} {
    measure relvar-insert $n quz { quzInserts $n } newRelvar
    measure relvar-insert $n tcl { dictInserts $n }
    measure relvar-insert-read $n quz { quzInsertsReading $n } newRelvar
    measure relvar-insert-read $n tcl { dictInsertsReading $n }
    measure relvar-insert-snapshot $n quz { quzInsertsSnapshot $n } newRelvar
    measure relvar-insert-txn $n quz { relvar eval { quzInserts $n } } newRelvar
    measure relvar-updateone $n quz { quzUpdates $n } { newRelvar; quzInserts $n }
    measure relvar-batch $n quz { relvar eval { quzBatch $n } } { newRelvar; quzInserts $n }
    measure relvar-undo $n quz { catch { relvar eval { quzBatch $n; error undo } } } { newRelvar; quzInserts $n }
    variable haveSqlite
    if {$haveSqlite} {
        measure relvar-insert $n sqlite { sqliteInserts $n } newTable
        measure relvar-insert-txn $n sqlite { db transaction { sqliteInserts $n } } newTable
        measure relvar-updateone $n sqlite { sqliteUpdates $n } { newTable; db transaction { sqliteInserts $n } }
        measure relvar-batch $n sqlite { db transaction { sqliteBatch $n } } { newTable; sqliteInserts $n }
        measure relvar-undo $n sqlite { catch { db transaction { sqliteBatch $n; error undo } } } \
            { newTable; db transaction { sqliteInserts $n } }
    }
    variable haveBare
    if {$haveBare} {
        set tuple [tuple create {Id int Member string Due int} {Id 0 Member {member 0} Due 1}]
        measure relvar-updateone $n bare { benchloop::update t $tuple {tuple update t Due 99} $n }
    }
    catch {relvar unset ::Loan}
    catch {db close}
}
