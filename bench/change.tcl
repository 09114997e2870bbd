# change.tcl --
#
#     What it costs to change a relvar tuple by tuple, sourced by all.tcl.
#     The relvar is
#         relvar create ::R {Relation {K int FK int V int} K}
#     holding n tuples K = 0 .. n-1, FK = K % 100, V = K (SQLite: table
#     r (k INTEGER PRIMARY KEY, fk INTEGER, v INTEGER) with the same rows;
#     tcl: a dict keyed by K). Whatever a case changes is built anew,
#     untimed, before each run. A quz command outside any transaction is
#     measured against SQLite in autocommit mode, a loop inside one
#     relvar eval against one SQLite transaction.
#       relvar-deleteone       1000 relvar deleteone by key, the keys
#                              (i * 7919) % n: distinct, spread over the
#                              relvar (at n = 1000 they delete it all);
#       relvar-deleteone-read  the same, each delete followed by relation
#                              cardinality; SQLite's count is kept in a Tcl
#                              variable, lowered by [db changes] after each
#                              delete, since count(*) would walk the table;
#       relvar-updateone       1000 relvar updateone by key, the script
#                              {tuple update t V -1}; its tcl way is the bare
#                              loop around that script: set t to a tuple,
#                              evaluate the same script object, unset t;
#       relvar-delete-expr     one relvar delete of the 1 % of the tuples
#                              whose V % 100 is 7;
#       relvar-restrict-expr   relation restrict of the relvar's value with
#                              the same expression, which walks the tuples on
#                              the same evaluation path and changes nothing:
#                              delete-expr's time over it is the cost of
#                              deleting;
#       relvar-queue           100,000 rounds (whatever n is) of inserting a
#                              tuple and deleting the oldest, so that the
#                              relvar keeps n tuples;
#       relvar-queue-txn       the same in one transaction, 10,000 rounds,
#                              so that it stays bearable with a delete that
#                              moves the later tuples (a round at n = 100000
#                              then costs about 10 ms);
#       relvar-insert-assoc    n inserts, one by one, into an empty ::R whose
#                              FK refers to one of 100 parents through
#                                relvar association ::A ::R FK * ::P PK 1
#                              (SQLite: a FOREIGN KEY, PRAGMA foreign_keys
#                              on; tcl: dict set, with no check); beside the
#                              relvar-insert rows of relvar.tcl, which insert
#                              with no constraint;
#       relvar-insert-assoc-txn the same in one transaction;
#       relation-choose        n relation choose by key (the keys spread as
#                              above) in a procedure, against dict get of
#                              the same keys in a procedure (the choose row
#                              of all.tcl looks up 1000 keys at namespace
#                              level).
#
#     The deletes, updates and queue rounds are as many at every size: a
#     change whose cost does not follow the relvar's size shows a growth
#     exponent near 0, one that walks the relvar near 1.
#
#     Reading updateone: the quz time minus the tcl time is what updateone
#     costs outside its script: finding the tuple by its key, giving it to
#     the script's variable, checking and storing the result; divided by
#     1000, per update. The tcl loop runs the same script
#     on the same kind of value, so the script's own cost is in both times.

namespace eval bench::change {
    namespace path ::bench
    variable heading {K int FK int V int}
    variable expression {[tuple extract $t V] % 100 == 7}
    variable rounds 100000
    variable txnRounds 10000
    variable parents 100
    # The rows of the last size asked for: n and the list of name-value lists.
    variable rowsOf {}
}

# The rows K = 0 .. n-1, made once for each size.
proc bench::change::rows {n} {
    variable rowsOf
    if {[lindex $rowsOf 0] != $n} {
        set rowsOf [list $n [lmap k [iota $n] {list K $k FK [expr {$k % 100}] V $k}]]
    }
    return [lindex $rowsOf 1]
}

# `count` keys (i * 7919) % n: 7919 is prime, so they are distinct
# while count <= n.
proc bench::change::spread {n count} {
    lmap i [iota $count] {expr {($i * 7919) % $n}}
}

# A new relvar ::R of n tuples, inserted in one transaction as an
# application would. (A value stored whole by relvar set costs its first
# change a walk of the relvar, which is not what these cases measure.)
proc bench::change::fill {n} {
    variable heading
    catch {relvar unset ::R}
    relvar create ::R [list Relation $heading K]
    relvar eval {
        foreach row [rows $n] {
            relvar insert ::R $row
        }
    }
}

# A new database `db` with the table r of n rows.
proc bench::change::table {n} {
    catch {db close}
    sqlite3 db :memory:
    db eval {CREATE TABLE r (k INTEGER PRIMARY KEY, fk INTEGER, v INTEGER)}
    db transaction {
        foreach row [rows $n] {
            dict with row {}
            db eval {INSERT INTO r VALUES ($K, $FK, $V)}
        }
    }
}

# The n rows as a dict from K to the rest.
proc bench::change::keyed {n} {
    set d [dict create]
    foreach row [rows $n] {
        dict set d [dict get $row K] [dict remove $row K]
    }
    return $d
}

proc bench::change::expectCardinality {expected} {
    if {[relation cardinality $::R] != $expected} {
        error "::R holds [relation cardinality $::R] tuples, not $expected"
    }
}

proc bench::change::quzDeletes {keys} {
    foreach k $keys {
        relvar deleteone ::R K $k
    }
}

proc bench::change::quzDeletesReading {keys} {
    foreach k $keys {
        relvar deleteone ::R K $k
        relation cardinality $::R
    }
}

proc bench::change::sqliteDeletes {keys} {
    foreach k $keys {
        db eval {DELETE FROM r WHERE k = $k}
    }
}

proc bench::change::sqliteDeletesReading {keys count} {
    foreach k $keys {
        db eval {DELETE FROM r WHERE k = $k}
        incr count [expr {-[db changes]}]
    }
}

proc bench::change::dictDeletes {dictName keys} {
    upvar 1 $dictName d
    foreach k $keys {
        dict unset d $k
    }
}

proc bench::change::dictDeletesReading {dictName keys} {
    upvar 1 $dictName d
    foreach k $keys {
        dict unset d $k
        dict size $d
    }
}

proc bench::change::quzUpdates {keys} {
    foreach k $keys {
        relvar updateone ::R t [list K $k] {tuple update t V -1}
    }
}

proc bench::change::sqliteUpdates {keys} {
    foreach k $keys {
        db eval {UPDATE r SET v = -1 WHERE k = $k}
    }
}

# The floor of quzUpdates: the script's own work on the same tuples.
proc bench::change::bareUpdates {tuples script} {
    foreach tuple $tuples {
        set t $tuple
        eval $script
        unset t
    }
}

proc bench::change::dictDeleteWhere {dictName} {
    upvar 1 $dictName d
    dict for {k rest} $d {
        if {[dict get $rest V] % 100 == 7} {
            dict unset d $k
        }
    }
}

# Rounds of a queue over ::R of n tuples: insert K = n + i, delete K = i.
proc bench::change::quzQueue {n rounds} {
    for {set i 0} {$i < $rounds} {incr i} {
        set k [expr {$n + $i}]
        relvar insert ::R [list K $k FK [expr {$k % 100}] V $k]
        relvar deleteone ::R K $i
    }
}

proc bench::change::sqliteQueue {n rounds} {
    for {set i 0} {$i < $rounds} {incr i} {
        set k [expr {$n + $i}]
        db eval {INSERT INTO r VALUES ($k, $k % 100, $k)}
        db eval {DELETE FROM r WHERE k = $i}
    }
}

proc bench::change::dictQueue {dictName n rounds} {
    upvar 1 $dictName d
    for {set i 0} {$i < $rounds} {incr i} {
        set k [expr {$n + $i}]
        dict set d $k [list FK [expr {$k % 100}] V $k]
        dict unset d $i
    }
}

# An empty ::R whose FK refers to one of the parents ::P.
proc bench::change::withParents {} {
    variable heading
    variable parents
    catch {relvar constraint delete ::A}
    catch {relvar unset ::R}
    catch {relvar unset ::P}
    relvar create ::P {Relation {PK int} PK}
    relvar set ::P [relation create {PK int} PK {*}[lmap pk [iota $parents] {list PK $pk}]]
    relvar create ::R [list Relation $heading K]
    relvar association ::A ::R FK * ::P PK 1
}

proc bench::change::tableWithParents {} {
    variable parents
    catch {db close}
    sqlite3 db :memory:
    db eval {
        PRAGMA foreign_keys = ON;
        CREATE TABLE p (pk INTEGER PRIMARY KEY);
        CREATE TABLE r (k INTEGER PRIMARY KEY, fk INTEGER NOT NULL REFERENCES p(pk), v INTEGER);
    }
    db transaction {
        foreach pk [iota $parents] {
            db eval {INSERT INTO p VALUES ($pk)}
        }
    }
}

proc bench::change::quzInserts {n} {
    for {set k 0} {$k < $n} {incr k} {
        relvar insert ::R [list K $k FK [expr {$k % 100}] V $k]
    }
}

proc bench::change::sqliteInserts {n} {
    for {set k 0} {$k < $n} {incr k} {
        db eval {INSERT INTO r VALUES ($k, $k % 100, $k)}
    }
}

proc bench::change::dictInserts {n} {
    set d [dict create]
    for {set k 0} {$k < $n} {incr k} {
        dict set d $k [list FK [expr {$k % 100}] V $k]
    }
}

# The measured inserts went through the association, and it still refuses.
proc bench::change::expectRefusal {n} {
    expectCardinality $n
    if {![catch {relvar insert ::R {K -1 FK -1 V 0}}]} {
        error "the association ::A did not hold"
    }
}

proc bench::change::quzChooses {r keys} {
    foreach k $keys {
        relation choose $r K $k
    }
}

proc bench::change::dictGets {d keys} {
    foreach k $keys {
        dict get $d $k
    }
}

proc bench::change::sqliteSelects {keys} {
    foreach k $keys {
        db eval {SELECT * FROM r WHERE k = $k}
    }
}

proc bench::changeCases {n} {
    variable haveSqlite
    set keys [change::spread $n 1000]

    if {[measure relvar-deleteone $n quz { change::quzDeletes $keys } { change::fill $n }]} {
        change::expectCardinality [expr {$n - 1000}]
    }
    measure relvar-deleteone $n tcl { change::dictDeletes d $keys } { set d [change::keyed $n] }
    measure relvar-deleteone-read $n quz { change::quzDeletesReading $keys } { change::fill $n }
    measure relvar-deleteone-read $n tcl { change::dictDeletesReading d $keys } { set d [change::keyed $n] }

    measure relvar-updateone $n quz { change::quzUpdates $keys } { change::fill $n }
    measure relvar-updateone $n tcl { change::bareUpdates $tuples {tuple update t V -1} } {
        set tuples [lmap k $keys {tuple create $change::heading [list K $k FK [expr {$k % 100}] V $k]}]
    }

    if {[measure relvar-delete-expr $n quz { relvar delete ::R t $change::expression } { change::fill $n }]} {
        change::expectCardinality [expr {$n - $n / 100}]
    }
    measure relvar-delete-expr $n tcl { change::dictDeleteWhere d } { set d [change::keyed $n] }
    measure relvar-restrict-expr $n quz { relation restrict $::R t $change::expression } { change::fill $n }
    measure relvar-restrict-expr $n tcl {
        dict filter $d script {k rest} {expr {[dict get $rest V] % 100 == 7}}
    } { set d [change::keyed $n] }

    if {[measure relvar-queue $n quz { change::quzQueue $n $change::rounds } { change::fill $n }]} {
        change::expectCardinality $n
    }
    measure relvar-queue $n tcl { change::dictQueue d $n $change::rounds } { set d [change::keyed $n] }
    measure relvar-queue-txn $n quz { relvar eval { change::quzQueue $n $change::txnRounds } } { change::fill $n }

    if {[measure relvar-insert-assoc $n quz { change::quzInserts $n } change::withParents]} {
        change::expectRefusal $n
    }
    measure relvar-insert-assoc $n tcl { change::dictInserts $n }
    if {[measure relvar-insert-assoc-txn $n quz { relvar eval { change::quzInserts $n } } change::withParents]} {
        change::expectRefusal $n
    }

    measure relation-choose $n quz { change::quzChooses $::R $all } { change::fill $n; set all [change::spread $n $n] }
    measure relation-choose $n tcl { change::dictGets $d $all } { set d [change::keyed $n]; set all [change::spread $n $n] }

    if {$haveSqlite} {
        measure relvar-deleteone $n sqlite { change::sqliteDeletes $keys } { change::table $n }
        measure relvar-deleteone-read $n sqlite { change::sqliteDeletesReading $keys $n } { change::table $n }
        measure relvar-updateone $n sqlite { change::sqliteUpdates $keys } { change::table $n }
        measure relvar-delete-expr $n sqlite { db eval {DELETE FROM r WHERE v % 100 = 7} } { change::table $n }
        measure relvar-restrict-expr $n sqlite { db eval {SELECT * FROM r WHERE v % 100 = 7} } { change::table $n }
        measure relvar-queue $n sqlite { change::sqliteQueue $n $change::rounds } { change::table $n }
        measure relvar-queue-txn $n sqlite { db transaction { change::sqliteQueue $n $change::txnRounds } } \
            { change::table $n }
        measure relvar-insert-assoc $n sqlite { change::sqliteInserts $n } change::tableWithParents
        if {[measure relvar-insert-assoc-txn $n sqlite { db transaction { change::sqliteInserts $n } } \
                 change::tableWithParents] && ![catch {db eval {INSERT INTO r VALUES (-1, -1, 0)}}]} {
            error "the foreign key did not hold"
        }
        measure relation-choose $n sqlite { change::sqliteSelects $all } { change::table $n; set all [change::spread $n $n] }
    }
    catch {relvar constraint delete ::A}
    catch {relvar unset ::R}
    catch {relvar unset ::P}
    catch {db close}
}
