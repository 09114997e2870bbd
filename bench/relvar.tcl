# relvar.tcl --
#
#     Benchmarks of relvar changes, sourced by all.tcl (which sets sizes,
#     runs, elapsed and best), side by side with what a Tcl programmer
#     would use instead: SQLite in memory through its Tcl binding, and a
#     plain Tcl dict. It measures
#       inserts   n single-tuple inserts into an empty table, for growing
#                 n: each its own transaction (relvar insert outside any
#                 transaction; SQLite in autocommit mode), all in one
#                 transaction (relvar eval; BEGIN ... COMMIT), and dict set
#       batch     1000 single-tuple changes (500 inserts, 500 updates by
#                 key) in one transaction (relvar eval; BEGIN ... COMMIT),
#                 into a table that already holds n rows, for growing n;
#                 and the same 1000 changes rolled back (error in relvar
#                 eval; ROLLBACK)
#     and prints the best of a few runs in milliseconds. For inserts the
#     ratio between sizes (ten times as many rows) near 10 is linear growth;
#     for batch, whose work does not depend on n, a ratio near 1 is
#     expected. Figures are printed only; nothing is checked.

set batch 1000
set haveSqlite [expr {![catch {package require sqlite3}]}]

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

proc sqliteBatch {n} {
    for {set k 0} {$k < $::batch / 2} {incr k} {
        set id [expr {$n + $k}]
        db eval {INSERT INTO loan VALUES ($id, 'member ' || $id, 1)}
        set key [expr {($k * 7919) % $n}]
        db eval {UPDATE loan SET due = 99 WHERE id = $key}
    }
}

set results [dict create]
foreach n $sizes {
    if {$n < 2} { continue }
    set times [dict create]
    for {set run 0} {$run < $runs} {incr run} {
        newRelvar
        dict lappend times quz [elapsed { quzInserts $n }]
        newRelvar
        dict lappend times quzOne [elapsed { relvar eval { quzInserts $n } }]
        if {[relation cardinality $::Loan] != $n} {
            error "relvar holds [relation cardinality $::Loan] tuples, not $n"
        }
        dict lappend times dict [elapsed { dictInserts $n }]
        dict lappend times quzBatch [elapsed { relvar eval { quzBatch $n } }]
        dict lappend times quzUndo [elapsed { catch { relvar eval { quzBatch [expr {$n + $batch}]; error undo } } }]
        if {[relation cardinality $::Loan] != $n + $batch / 2} {
            error "rollback left [relation cardinality $::Loan] tuples"
        }
        if {$haveSqlite} {
            newTable
            dict lappend times sqlite [elapsed { sqliteInserts $n }]
            newTable
            dict lappend times sqliteOne [elapsed { db transaction { sqliteInserts $n } }]
            dict lappend times sqliteBatch [elapsed { db transaction { sqliteBatch $n } }]
            dict lappend times sqliteUndo [elapsed { catch { db transaction { sqliteBatch [expr {$n + $batch}]; error undo } } }]
        }
    }
    dict for {what list} $times {
        dict set results $n $what [best $list]
    }
}
catch {relvar unset ::Loan}

proc column {n what previous} {
    global results
    if {![dict exists $results $n $what]} {
        return [format " | %9s %6s" - -]
    }
    set t [dict get $results $n $what]
    set ratio -
    if {$previous ne "" && [dict get $results $previous $what] > 0} {
        set ratio [format "%.1f" [expr {double($t) / [dict get $results $previous $what]}]]
    }
    return [format " | %9.2f %6s" [expr {$t / 1000.0}] $ratio]
}

puts ""
puts "quz [package present quz] relvar benchmarks, Tcl [info patchlevel][expr {$haveSqlite ? ", SQLite [sqlite3 -version]" : ", no SQLite"}]"
puts "best of $runs runs; times in milliseconds; ratio = time(n) / time(previous n)"
puts ""
puts "n single-tuple inserts: each its own transaction (autocommit), all in one, and dict set:"
puts [format "%-9s | %9s %6s | %9s %6s | %9s %6s | %9s %6s | %9s %6s" tuples relvar ratio sqlite ratio \
        "relvar 1" ratio "sqlite 1" ratio dict ratio]
puts [string repeat - 100]
set previous {}
foreach n [dict keys $results] {
    puts "[format %-9d $n][column $n quz $previous][column $n sqlite $previous][column $n quzOne $previous][column $n sqliteOne $previous][column $n dict $previous]"
    set previous $n
}
puts ""
puts "$batch single-tuple changes in one transaction, on a table of n rows:"
puts [format "%-9s | %9s %6s | %9s %6s | %9s %6s | %9s %6s" rows relvar ratio sqlite ratio \
        "relvar rb" ratio "sqlite rb" ratio]
puts [string repeat - 80]
set previous {}
foreach n [dict keys $results] {
    puts "[format %-9d $n][column $n quzBatch $previous][column $n sqliteBatch $previous][column $n quzUndo $previous][column $n sqliteUndo $previous]"
    set previous $n
}
