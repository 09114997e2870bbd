# util.tcl --
#
#     Benchmarks of quz::util, sourced by all.tcl (or run alone: tclsh
#     bench/util.tcl ?-rows 100000? ?-runs 3?). Each case is timed beside
#     what it is measured against, in the same process:
#       csv      fromCsv into a relvar, beside tcllib's csv::split of the
#                same lines alone (the aim: at most 1.5 times);
#       tdbc     the rows of a TDBC result set (allrows -as lists) into a
#                relvar through fromLists, beside SQLite's Tcl binding
#                inserting the same rows into an in-memory table in one
#                transaction (the aim: at most 2 times); TDBC's own
#                fetching of the rows is timed on its own line;
#       save     save of the relvar to a SQLite file (one transaction, one
#                prepared statement) and load back, for scale.
#     Figures are printed only; nothing is checked.

if {![namespace exists ::quz::util]} {
    set auto_path [linsert $auto_path 0 [file join [file dirname [file dirname [file normalize [info script]]]] build]]
}
package require quz::util 0.8.5
package require csv
namespace import -force ::quz::*

namespace eval bench::util {
    variable rows 100000
    variable runs 3
}
if {[info script] eq $::argv0} {
    foreach {option value} $argv {
        switch -- $option {
            -rows   { set bench::util::rows $value }
            -runs   { set bench::util::runs $value }
            default { puts stderr "usage: tclsh bench/util.tcl ?-rows n? ?-runs n?"; exit 2 }
        }
    }
}

# Best of the runs, in microseconds, of a script in the caller's scope.
proc bench::util::best {script} {
    variable runs
    set times {}
    for {set i 0} {$i < $runs} {incr i} {
        set start [clock microseconds]
        uplevel 1 $script
        lappend times [expr {[clock microseconds] - $start}]
    }
    return [tcl::mathfunc::min {*}$times]
}

proc bench::util::line {name time base baseName} {
    puts [format "  %-44s %9.1f ms   %5.2f x %s" $name [expr {$time / 1000.0}] \
        [expr {double($time) / max(1, $base)}] $baseName]
}

# tcllib's splitting of CSV lines alone, the measure of fromCsv.
proc bench::util::splitLines {text} {
    foreach line [split $text \n] {
        csv::split $line
    }
}

proc bench::util::run {} {
    variable rows
    set attrs {Id int Name string Score double Joined string}
    set columns [dict keys $attrs]
    set csvLines [list [join $columns ,]]
    set lists {}
    for {set i 0} {$i < $rows} {incr i} {
        set row [list $i "member, $i" [expr {$i * 0.25}] 2024-01-[format %02d [expr {$i % 28 + 1}]]]
        lappend lists $row
        lappend csvLines [csv::join $row]
    }
    set text [join $csvLines \n]\n
    relvar create ::bench::Members [list Relation $attrs Id]

    puts ""
    puts "quz::util with $rows rows; best of $bench::util::runs runs"
    set split [best {splitLines $text}]
    line "csv::split of the lines alone" $split $split csv::split
    line "fromCsv into a relvar" [best {
        relvar set ::bench::Members [quz::util::fromCsv $attrs Id $text]
    }] $split csv::split

    package require tdbc::sqlite3
    package require sqlite3
    tdbc::sqlite3::connection create ::bench::util::source :memory:
    source allrows {CREATE TABLE m (Id INTEGER, Name TEXT, Score REAL, Joined TEXT)}
    set insert [source prepare {INSERT INTO m VALUES (:Id, :Name, :Score, :Joined)}]
    source transaction {
        foreach row $lists {
            $insert allrows [dict create {*}[concat {*}[lmap c $columns v $row {list $c $v}]]]
        }
    }
    $insert close
    set sqlite [best {
        sqlite3 ::bench::util::memory :memory:
        memory eval {CREATE TABLE m (Id INTEGER, Name TEXT, Score REAL, Joined TEXT)}
        memory transaction {
            foreach row $lists {
                lassign $row id name score joined
                memory eval {INSERT INTO m VALUES ($id, $name, $score, $joined)}
            }
        }
        memory close
    }]
    line "SQLite binding: insert into :memory:" $sqlite $sqlite sqlite
    set statement [source prepare {SELECT Id, Name, Score, Joined FROM m}]
    line "TDBC: fetching the result set alone" [best {
        set result [$statement execute]
        set names [$result columns]
        set fetched [$result allrows -as lists]
        $result close
    }] $sqlite sqlite
    line "TDBC result set rows into a relvar" [best {
        relvar set ::bench::Members [quz::util::fromLists $attrs Id $names $fetched]
    }] $sqlite sqlite
    $statement close
    source close

    set file [file join [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}] quz-bench-[pid].db]
    set save [best {
        file delete $file
        quz::util::save $file -relvars ::bench::Members
    }]
    line "save to a SQLite file" $save $sqlite sqlite
    relvar unset ::bench::Members
    line "load from the SQLite file" [best {
        quz::util::load $file
        relvar unset ::bench::Members
    }] $sqlite sqlite
    file delete $file
}

bench::util::run
