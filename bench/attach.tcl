# attach.tcl --
#
#     Durable relvars, sourced by all.tcl after its table (it uses its
#     measure, -sizes, -runs and -only): what a change to a relvar attached
#     to a SQLite file (quz::util::attach, durability normal) costs, beside
#     the same change made by SQL on a file with the same settings
#     (journal_mode WAL, synchronous NORMAL, locking_mode EXCLUSIVE). The
#     relvar is
#         relvar create ::R {Relation {K int FK int V int} K}
#     holding n tuples K = 0 .. n-1, FK = K % 100, V = K; the tables hold
#     the same rows in r (k INTEGER UNIQUE, fk INTEGER, v INTEGER), the
#     table that the attachment makes of ::R, without its order column.
#     Every file is new, in a directory of its own under TMPDIR. The ways:
#       quz        ::R attached to the file by its name (SQLite's Tcl
#                  binding underneath);
#       sqlite     the same statements through SQLite's Tcl binding;
#       quz-tdbc   ::R attached to a tdbc::sqlite3 connection (the
#                  attachment writes through the binding behind it, as
#                  for a file name: this way differs from quz in how the
#                  file was opened only);
#       tdbc       the same statements through that driver, prepared once;
#       detached   the same relvar commands on ::R attached to nothing: what
#                  the changes cost in memory alone.
#     The cases, each change its own transaction (a relvar command outside
#     relvar eval; a statement in autocommit mode):
#       attach-insert     1000 relvar insert of new tuples K = n .. n+999;
#       attach-updateone  1000 relvar updateone by key, the keys
#                         (i * 7919) % n, V incremented;
#       attach-deleteone  1000 relvar deleteone of the tuples K = n .. n+999;
#     and one transaction:
#       attach-batch      100,000 relvar insert into an empty ::R in one
#                         quz::util::attachment -batch, beside the binding
#                         inserting the same rows one statement each in one
#                         transaction (whatever the sizes).
#     The aims: quz within 1.5 times of sqlite, and quz-tdbc of tdbc, for
#     the single changes; no slower than sqlite for the batch. Figures are
#     printed only; nothing is checked but that the files hold what the
#     relvar holds.

package require quz::util 0.8.5

namespace eval bench::attach {
    namespace path ::bench
    variable heading {K int FK int V int}
    variable changes 1000
    variable batch 100000
    variable pragmas {
        PRAGMA locking_mode = EXCLUSIVE;
        PRAGMA journal_mode = WAL;
        PRAGMA synchronous = NORMAL;
    }
    variable schema {CREATE TABLE r (k INTEGER UNIQUE, fk INTEGER, v INTEGER)}
    variable dir [file join [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}] quz-bench-attach-[pid]]
    variable cases {attach-insert attach-updateone attach-deleteone attach-batch}
    variable ways {quz sqlite quz-tdbc tdbc detached}
    variable haveTdbc [expr {![catch {package require tdbc::sqlite3}]}]
}

# The one file of the cases, in the directory.
proc bench::attach::newFileName {} {
    variable dir
    file join $dir r.db
}

# The file name, its file and SQLite's companions gone.
proc bench::attach::newFile {} {
    set file [newFileName]
    foreach companion {{} -wal -shm -journal -holder} {
        file delete $file$companion
    }
    return $file
}

proc bench::attach::row {k} {
    list K $k FK [expr {$k % 100}] V $k
}

# A new relvar ::R of n tuples, inserted in one transaction.
proc bench::attach::fill {n} {
    variable heading
    catch {relvar unset ::R}
    relvar create ::R [list Relation $heading K]
    relvar eval {
        for {set k 0} {$k < $n} {incr k} {
            relvar insert ::R [row $k]
        }
    }
}

# A new ::R of n tuples attached to `target`: a new file's name, or
# "tdbc", a connection to a new file.
proc bench::attach::attached {n target} {
    fill $n
    if {$target eq "tdbc"} {
        set target [tdbc::sqlite3::connection new [newFile]]
    }
    quz::util::attach $target -relvars ::R -durability normal
}

# Ends the attachment, checks that the file holds what ::R holds, and
# closes the connection the attachment had.
proc bench::attach::finish {} {
    set target [dict get [quz::util::attachment] target]
    quz::util::detach
    if {[llength [info commands $target]]} {
        $target close
    }
    sqlite3 check [newFileName]
    set rows [check eval {SELECT count(*) FROM r}]
    check close
    if {$rows != [relation cardinality $::R]} {
        error "the file holds $rows rows, ::R [relation cardinality $::R] tuples"
    }
}

# The inserts and deletes of K = n .. n+999, and the updates of the
# spread keys, each a relvar command.
proc bench::attach::quzInserts {n count} {
    for {set k $n} {$k < $n + $count} {incr k} {
        relvar insert ::R [list K $k FK [expr {$k % 100}] V $k]
    }
}

proc bench::attach::quzDeletes {n count} {
    for {set k $n} {$k < $n + $count} {incr k} {
        relvar deleteone ::R K $k
    }
}

proc bench::attach::quzUpdates {keys} {
    foreach k $keys {
        relvar updateone ::R t [list K $k] {tuple update t V [expr {[tuple extract $t V] + 1}]}
    }
}

# The tuples K >= n gone, in one transaction; with `add`, put back.
proc bench::attach::quzReset {n count {add 0}} {
    relvar eval {
        quzDeletes $n $count
        if {$add} {
            quzInserts $n $count
        }
    }
}

# A new file with the settings and the table of n rows, open as `db`.
proc bench::attach::table {n} {
    variable pragmas
    variable schema
    catch {db close}
    sqlite3 db [newFile]
    db eval $pragmas
    db eval $schema
    db transaction {
        sqliteInserts 0 $n
    }
}

proc bench::attach::sqliteInserts {n count} {
    for {set k $n} {$k < $n + $count} {incr k} {
        db eval {INSERT INTO r VALUES ($k, $k % 100, $k)}
    }
}

proc bench::attach::sqliteDeletes {n count} {
    for {set k $n} {$k < $n + $count} {incr k} {
        db eval {DELETE FROM r WHERE k = $k}
    }
}

proc bench::attach::sqliteUpdates {keys} {
    foreach k $keys {
        db eval {UPDATE r SET v = v + 1 WHERE k = $k}
    }
}

proc bench::attach::sqliteReset {n count {add 0}} {
    db transaction {
        db eval {DELETE FROM r WHERE k >= $n}
        if {$add} {
            sqliteInserts $n $count
        }
    }
}

# The same through TDBC: a connection `tdb` to a new file and its
# statements, prepared once, in the namespace variable statements.
proc bench::attach::tdbcTable {n} {
    variable pragmas
    variable schema
    variable statements
    catch {tdb close}
    tdbc::sqlite3::connection create tdb [newFile]
    foreach pragma [split [string trim $pragmas] \n] {
        tdb allrows $pragma
    }
    tdb allrows $schema
    set statements [dict create \
        insert [tdb prepare {INSERT INTO r VALUES (:k, :fk, :v)}] \
        delete [tdb prepare {DELETE FROM r WHERE k = :k}] \
        update [tdb prepare {UPDATE r SET v = v + 1 WHERE k = :k}]]
    tdb transaction {
        tdbcInserts 0 $n
    }
}

proc bench::attach::tdbcInserts {n count} {
    variable statements
    set insert [dict get $statements insert]
    for {set k $n} {$k < $n + $count} {incr k} {
        $insert allrows [dict create k $k fk [expr {$k % 100}] v $k]
    }
}

proc bench::attach::tdbcDeletes {n count} {
    variable statements
    set delete [dict get $statements delete]
    for {set k $n} {$k < $n + $count} {incr k} {
        $delete allrows [dict create k $k]
    }
}

proc bench::attach::tdbcUpdates {keys} {
    variable statements
    set update [dict get $statements update]
    foreach k $keys {
        $update allrows [dict create k $k]
    }
}

proc bench::attach::tdbcReset {n count {add 0}} {
    tdb transaction {
        tdb allrows {DELETE FROM r WHERE k >= :n}
        if {$add} {
            tdbcInserts $n $count
        }
    }
}

# Whether -only selects any case of this file.
proc bench::attach::selected {} {
    variable cases
    foreach name $cases {
        if {[string match $bench::only $name]} {
            return 1
        }
    }
    return 0
}

# The three single-change cases of one way on n tuples: `prefix` names its
# procedures (quz, sqlite or tdbc), `setup` makes its relvar or table.
proc bench::attach::singles {n way prefix setup} {
    variable changes
    set keys [spread $n $changes]
    {*}$setup
    measure attach-insert $n $way [list ${prefix}Inserts $n $changes] [list ${prefix}Reset $n $changes]
    measure attach-updateone $n $way [list ${prefix}Updates $keys]
    measure attach-deleteone $n $way [list ${prefix}Deletes $n $changes] [list ${prefix}Reset $n $changes 1]
}

# `count` keys (i * 7919) % n, distinct while count <= n.
proc bench::attach::spread {n count} {
    lmap i [iota $count] {expr {($i * 7919) % $n}}
}

proc bench::attach::sizedCases {n} {
    variable haveTdbc
    singles $n quz quz [list attached $n [newFile]]
    finish
    singles $n detached quz [list fill $n]
    if {$bench::haveSqlite} {
        singles $n sqlite sqlite [list table $n]
        db close
    }
    if {$haveTdbc} {
        singles $n quz-tdbc quz [list attached $n tdbc]
        finish
        singles $n tdbc tdbc [list tdbcTable $n]
        tdb close
    }
}

proc bench::attach::batchCase {} {
    variable batch
    if {[measure attach-batch $batch quz { quz::util::attachment -batch { quzInserts 0 $batch } } {
            catch {quz::util::detach}
            attached 0 [newFile]
        }]} {
        finish
    }
    measure attach-batch $batch detached { relvar eval { quzInserts 0 $batch } } { fill 0 }
    if {$bench::haveSqlite} {
        measure attach-batch $batch sqlite { db transaction { sqliteInserts 0 $batch } } { table 0 }
        db close
    }
}

proc bench::attach::print {} {
    variable cases
    variable ways
    variable batch
    set format "%-17s %8s | %9s %9s %6s | %9s %9s %6s | %9s"
    puts ""
    puts "relvars attached to a SQLite file (durability normal) beside the same SQL; best of $bench::runs runs,"
    puts "times in milliseconds; quz/sqlite and quz/tdbc: how many times as long quz takes (aims: at most"
    puts "1.5 for the single changes, at most 1 for attach-batch); detached: the relvar commands alone"
    puts [format $format case n quz sqlite q/s quz-tdbc tdbc q/t detached]
    puts [string repeat - 98]
    foreach name $cases {
        if {![dict exists $bench::results $name]} {
            continue
        }
        dict for {n times} [dict get $bench::results $name] {
            set t [dict create]
            foreach way $ways {
                dict set t $way [expr {[dict exists $times $way] ? [dict get $times $way] : ""}]
            }
            puts [format $format $name $n [ms [dict get $t quz]] [ms [dict get $t sqlite]] \
                      [ratio [dict get $t quz] [dict get $t sqlite]] [ms [dict get $t quz-tdbc]] \
                      [ms [dict get $t tdbc]] [ratio [dict get $t quz-tdbc] [dict get $t tdbc]] \
                      [ms [dict get $t detached]]]
        }
    }
}

proc bench::attach::run {} {
    variable dir
    if {![selected]} {
        return
    }
    file mkdir $dir
    try {
        foreach n $bench::sizes {
            sizedCases $n
        }
        batchCase
    } finally {
        catch {quz::util::detach}
        catch {relvar unset ::R}
        file delete -force $dir
    }
    print
}

bench::attach::run
