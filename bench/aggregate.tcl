# aggregate.tcl --
#
#     The aggregate case, sourced by all.tcl after its table, whose data and
#     helpers it uses: quz::util::aggregate of 100,000 orders in 100 groups,
#     the count and the sum, mean, least and greatest Amount per Grp, beside
#     SQLite's GROUP BY of the same (the aim: quz at least 1.5 times as
#     fast) and beside the floor of the same grouping, bench/floors.cpp
#     (the aim: at most 1.2 times the floor's time). Figures are printed
#     only; nothing is checked.

package require quz::util 0.8.5

proc bench::aggregateCase {n} {
    variable results
    variable runs
    inData $n {
        set rows [orderRows $n]
        set r [relation create $orderHeading Id {*}$rows]
        measure aggregate $n quz {
            quz::util::aggregate $r Grp count N sum Amount Total avg Amount Mean min Amount Low max Amount High
        }
        if {$haveSqlite} {
            sqlite3 db :memory:
            sqliteTable db o $rows
            measure aggregate $n sqlite {
                db eval {SELECT Grp, count(*), sum(Amount), avg(Amount), min(Amount), max(Amount) FROM o GROUP BY Grp}
            }
            db close
        }
        if {$haveBare} {
            measure aggregate $n bare { benchloop::floor aggregate $rows }
        }
    }
    if {![dict exists $results aggregate $n quz]} {
        return
    }
    set t [dict get $results aggregate $n]
    foreach way {sqlite bare} {
        if {![dict exists $t $way]} {
            dict set t $way ""
        }
    }
    puts ""
    puts "quz::util::aggregate of $n tuples in 100 groups (count, sum, avg, min, max); best of $runs runs"
    puts [format "  quz %s ms, sqlite %s ms, floor %s ms; sqlite/quz %s (aim: at least 1.5), quz/floor %s (aim: at most 1.2)" \
              [ms [dict get $t quz]] [ms [dict get $t sqlite]] [ms [dict get $t bare]] \
              [ratio [dict get $t sqlite] [dict get $t quz]] [ratio [dict get $t quz] [dict get $t bare]]]
}

bench::aggregateCase 100000
