# computed.tcl --
#
#     Benchmarks of the subcommands that compute attributes, sourced by
#     all.tcl (which sets sizes, runs, elapsed and best). For each size n,
#     a relation of n scores in n / 10 groups, and for each subcommand the
#     best time of the package beside what a script would write without it:
#       extend     relation extend $r t Double double {[tuple extract $t Score] * 2}
#                  / a foreach over a list of dicts / SELECT Score * 2
#       summarize  count and total per group (relation summarize with a per
#                  relation of the groups) / dict incr / GROUP BY
#       rank       relation rank $r Score Rank / lsort -indices and a pass /
#                  rank() OVER (ORDER BY Score)
#       tag        relation tag $r -ascending Score -within Grp Seq / dict incr
#                  over lsort / row_number() OVER (PARTITION BY Grp)
#     SQLite is measured when its Tcl binding (package sqlite3) is present,
#     on an in-memory table with the same rows. The exponent is the growth
#     of the package's time between sizes: log(t2 / t1) / log(n2 / n1), so
#     1 is linear and 2 quadratic. Figures are printed only.

set haveSqlite [expr {![catch {package require sqlite3}]}]

proc scoreRows {n} {
    set groups [expr {max(1, $n / 10)}]
    set rows {}
    for {set i 0} {$i < $n} {incr i} {
        set id [expr {($i * 7919) % $n}]
        lappend rows [list Id $id Grp [expr {$id % $groups}] Pos [expr {$id / $groups}] \
            Score [expr {($id * 37) % 1009 * 0.5}]]
    }
    return $rows
}

proc computedCase {n rows} {
    global runs haveSqlite
    set r [relation create {Id int Grp int Pos int Score double} {Id {Grp Pos}} {*}$rows]
    set groups [relation create {Grp int} Grp \
        {*}[lmap g [lsort -integer -unique [relation list $r Grp]] {list Grp $g}]]
    if {$haveSqlite} {
        sqlite3 db :memory:
        db eval {CREATE TABLE s (Id INTEGER PRIMARY KEY, Grp INTEGER, Pos INTEGER, Score REAL)}
        db transaction {
            foreach row $rows {
                dict with row {}
                db eval {INSERT INTO s VALUES ($Id, $Grp, $Pos, $Score)}
            }
        }
    }
    set cases {
        extend {
            quz  { relation extend $r t Double double {[tuple extract $t Score] * 2} }
            tcl  { set out {}; foreach row $rows { dict set row Double [expr {[dict get $row Score] * 2}]; lappend out $row } }
            sql  { db eval {SELECT *, Score * 2 FROM s} }
        }
        summarize {
            quz  { relation summarize $r $groups g Count int {[relation cardinality $g]} \
                       Total double {[tcl::mathop::+ 0.0 {*}[relation list $g Score]]} }
            tcl  { set count {}; set total {}
                   foreach row $rows { set g [dict get $row Grp]; dict incr count $g
                       dict set total $g [expr {([dict exists $total $g] ? [dict get $total $g] : 0.0) + [dict get $row Score]}] } }
            sql  { db eval {SELECT Grp, count(*), sum(Score) FROM s GROUP BY Grp} }
        }
        rank {
            quz  { relation rank $r Score Rank }
            tcl  { set scores [lmap row $rows {dict get $row Score}]
                   set order [lsort -real -indices $scores]; set ranks [lrepeat [llength $scores] 0]
                   set place 0; set last {}
                   foreach i $order { incr place; set v [lindex $scores $i]
                       if {$v != $last} { set rank $place; set last $v }; lset ranks $i $rank } }
            sql  { db eval {SELECT Id, rank() OVER (ORDER BY Score) FROM s} }
        }
        tag {
            quz  { relation tag $r -ascending Score -within Grp Seq }
            tcl  { set seq {}; set out {}
                   foreach i [lsort -real -indices [lmap row $rows {dict get $row Score}]] {
                       set row [lindex $rows $i]; set g [dict get $row Grp]; dict incr seq $g
                       dict set row Seq [expr {[dict get $seq $g] - 1}]
                       lappend out $row } }
            sql  { db eval {SELECT *, row_number() OVER (PARTITION BY Grp ORDER BY Score) - 1 FROM s} }
        }
    }
    set times {}
    dict for {name ways} $cases {
        dict for {way script} $ways {
            if {$way eq "sql" && !$haveSqlite} {
                continue
            }
            set t {}
            for {set run 0} {$run < $runs} {incr run} {
                lappend t [elapsed $script]
            }
            dict set times $name $way [best $t]
        }
    }
    if {$haveSqlite} {
        db close
    }
    return $times
}

set computed [dict create]
foreach n $sizes {
    if {$n >= 1} {
        dict set computed $n [computedCase $n [scoreRows $n]]
    }
}

puts ""
puts "computed attributes: times in milliseconds, best of $runs runs;"
puts "exp = growth exponent of quz from the previous size (1 linear, 2 quadratic)"
puts [format "%-10s %-9s | %9s %5s | %9s | %9s" subcommand tuples quz exp "tcl dicts" sqlite]
puts [string repeat - 66]
foreach name {extend summarize rank tag} {
    set previous {}
    dict for {n times} $computed {
        set t [dict get $times $name quz]
        set exp -
        if {$previous ne "" && [dict get $computed $previous $name quz] > 0 && $t > 0} {
            set exp [format %.2f [expr {log(double($t) / [dict get $computed $previous $name quz]) / log(double($n) / $previous)}]]
        }
        set sql -
        if {[dict exists $times $name sql]} {
            set sql [format %.2f [expr {[dict get $times $name sql] / 1000.0}]]
        }
        puts [format "%-10s %-9d | %9.2f %5s | %9.2f | %9s" $name $n [expr {$t / 1000.0}] $exp \
            [expr {[dict get $times $name tcl] / 1000.0}] $sql]
        set previous $n
    }
}
