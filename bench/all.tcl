# all.tcl --
#
#     The benchmarks: each case does the same work three ways in one process
#     and prints one table,
#       quz     the package;
#       sqlite  SQLite in memory through its Tcl binding (package sqlite3),
#               with a primary key or an index wherever quz has an
#               identifier, the rows fetched into a Tcl list;
#       tcl     plain Tcl dicts and lists, where that is natural;
#     then the growth exponent of quz's time between sizes (log of the time
#     ratio over log of the size ratio: 1 is linear, 2 quadratic). For
#     restrict, restrictwith and extend a fourth way is the bare cost of
#     their loop (set the variables, evaluate the expression per tuple; for
#     extend, keep its values), measured by the small C command of
#     bench/bareloop.cpp (make bench builds it);
#     for build, print, parse, project, join-key and summarize it is their
#     floor on this machine, bench/floors.cpp: the allocation, hashing and
#     reference counting of the same work over Tcl objects, nothing else
#     (summarize's floor is a count per group).
#     Times are the best of several runs, in milliseconds; a way whose run
#     takes over 5 s is not run again (its row's n is marked), so that the
#     quadratic cases stay bearable at the largest size. Figures are
#     printed only; nothing is checked.
#
#     Each case runs in a process of its own (its three ways side by side in
#     that process), so that what an earlier case left in the allocator does
#     not weigh on a later one; -separate 0 runs them all in this process.
#
#     The package is loaded from the build directory QUZ_BUILD_DIR (default
#     build/; make bench uses build-bench/). A build with the expression
#     switch (QUZ_EXPR_SWITCH) counts the tuples whose expressions the
#     package evaluated itself: the table of shares after the timings.
#
#     Usage: tclsh bench/all.tcl ?-sizes {1000 10000 100000}?
#            ?-values {100 300 1000}? ?-runs 3? ?-only pattern? ?-separate 1?

set benchDir [file dirname [file normalize [info script]]]
if {[info exists ::env(QUZ_BUILD_DIR)]} {
    set buildDir [file normalize $::env(QUZ_BUILD_DIR)]
} else {
    set buildDir [file join [file dirname $benchDir] build]
}
set auto_path [linsert $auto_path 0 $buildDir]
package require quz
namespace import ::quz::*

namespace eval bench {
    variable sizes {1000 10000 100000}
    variable values {100 300 1000}
    variable runs 3
    # A run longer than this (microseconds) is not repeated.
    variable longRun 5000000
    variable only *
    variable separate 1
    # Set while the cases are only being named, not run.
    variable listing 0
    # Set in a process that runs cases for another: it prints its results.
    variable emit 0
    variable haveSqlite [expr {![catch {package require sqlite3}]}]
    variable haveBare [expr {![catch {load [file join $::buildDir bench benchloop[info sharedlibextension]] Benchloop}]}]
    # case -> size -> way -> microseconds, in the order first measured
    variable results [dict create]
}

foreach {option value} $argv {
    switch -- $option {
        -sizes  { set bench::sizes $value }
        -values { set bench::values $value }
        -runs   { set bench::runs $value }
        -only   { set bench::only $value }
        -separate { set bench::separate $value }
        -emit   { set bench::emit $value }
        default {
            puts stderr "usage: tclsh bench/all.tcl ?-sizes list? ?-values list? ?-runs n? ?-only pattern? ?-separate 0|1?"
            exit 2
        }
    }
}

# Times `script` in the caller's scope, best of the runs, and records it as
# way `way` of case `name` at size `n`; `setup` runs untimed before each run.
# A way that stops early for a long run sets the size's key "fewer".
# Returns 1 when the case ran (it may be left out, or only being
# named).
proc bench::measure {name n way script {setup {}}} {
    variable runs
    variable longRun
    variable only
    variable results
    variable listing
    if {![string match $only $name]} {
        return 0
    }
    if {$listing} {
        dict set results $name {}
        return 0
    }
    set counting [expr {$way eq "quz" && [llength [info commands ::quz::exprpath]]}]
    if {$counting} {
        ::quz::exprpath reset
    }
    set best {}
    for {set i 0} {$i < $runs} {incr i} {
        uplevel 1 $setup
        set start [clock microseconds]
        uplevel 1 $script
        set t [expr {[clock microseconds] - $start}]
        if {$best eq "" || $t < $best} {
            set best $t
        }
        if {$t > $longRun && $i + 1 < $runs} {
            dict set results $name $n fewer 1
            break
        }
    }
    dict set results $name $n $way $best
    if {$counting} {
        set counts [::quz::exprpath]
        set evaluated [expr {[dict get $counts native] + [dict get $counts tcl]}]
        if {$evaluated > 0} {
            dict set results $name $n native [expr {100.0 * [dict get $counts native] / $evaluated}]
        }
    }
    return 1
}

# 0 .. n-1.
proc bench::iota {n} {
    set list {}
    for {set i 0} {$i < $n} {incr i} { lappend list $i }
    return $list
}

# A string object with the characters of `text` and no internal form, so
# that reading it really parses the text.
proc bench::freshString {text} {
    return [string range " $text" 1 end]
}

# Rows of orders: Id 0 .. n-1 in a scattered order, a group of 100, a
# customer of n/10 and an amount of 1000 values. `offset` shifts the ids
# (the other attributes follow the id, so equal ids are equal rows).
proc bench::orderRows {n {offset 0}} {
    set customers [expr {max(1, $n / 10)}]
    set rows {}
    for {set i 0} {$i < $n} {incr i} {
        set id [expr {($i * 7919) % $n + $offset}]
        lappend rows [list Id $id Grp [expr {$id % 100}] Customer [expr {$id % $customers}] \
                          Amount [expr {($id * 37) % 1000}]]
    }
    return $rows
}

set bench::orderHeading {Id int Grp int Customer int Amount int}

proc bench::sqliteTable {db table rows} {
    $db eval "CREATE TABLE $table (Id INTEGER PRIMARY KEY, Grp INT, Customer INT, Amount INT)"
    $db transaction {
        foreach row $rows {
            dict with row {}
            $db eval "INSERT INTO $table VALUES (\$Id, \$Grp, \$Customer, \$Amount)"
        }
    }
}

# Runs `script` with `n` set in a new namespace ::bench::data, where the
# cases keep their data: their scripts then run at namespace level, where a
# variable is one hash lookup, not in a procedure frame full of locals.
proc bench::inData {n script} {
    namespace delete [namespace eval data {namespace current}]
    namespace eval data {
        namespace path ::bench
        variable haveSqlite $::bench::haveSqlite
        variable haveBare $::bench::haveBare
        variable orderHeading $::bench::orderHeading
    }
    set data::n $n
    namespace eval data $script
}

# The cases on n tuples.
proc bench::sized {n} {
    inData $n {
        set rows [orderRows $n]
        set shifted [orderRows $n [expr {$n / 2}]]
        set r [relation create $orderHeading Id {*}$rows]
        set other [relation create $orderHeading Id {*}$shifted]
        set d [dict create]
        foreach row $rows { dict set d [dict get $row Id] $row }
        set dOther [dict create]
        foreach row $shifted { dict set dOther [dict get $row Id] $row }
        set c [expr {max(1, $n / 10)}]
        set customerRows [lmap i [iota $c] {list Customer $i Region [expr {$i % 17}]}]
        set customers [relation create {Customer int Region int} Customer {*}$customerRows]
        set customerDict [dict create]
        foreach row $customerRows { dict set customerDict [dict get $row Customer] $row }
        # Two tuples for each amount: a join on Amount is on no identifier.
        set pairRows {}
        for {set a 0} {$a < 1000} {incr a} {
            lappend pairRows [list Amount $a Tag 0] [list Amount $a Tag 1]
        }
        set byAmount [relation create {Amount int Tag int} {{Amount Tag}} {*}$pairRows]
        set amountDict [dict create]
        foreach row $pairRows { dict lappend amountDict [dict get $row Amount] $row }
        set groups [relation project $r Grp]
        set keys [lmap k [iota 1000] {expr {($k * 104729) % $n}}]
        if {$haveSqlite} {
            sqlite3 db :memory:
            sqliteTable db o $rows
            sqliteTable db other $shifted
            db eval {CREATE TABLE c (Customer INTEGER PRIMARY KEY, Region INT)}
            db eval {CREATE TABLE p (Amount INT, Tag INT, PRIMARY KEY (Amount, Tag))}
            db transaction {
                foreach row $customerRows { dict with row {}; db eval {INSERT INTO c VALUES ($Customer, $Region)} }
                foreach row $pairRows { dict with row {}; db eval {INSERT INTO p VALUES ($Amount, $Tag)} }
            }
        }

        set text [freshString [relation rename $r]]
        measure build $n quz { relation create $orderHeading Id {*}$rows }
        measure build $n tcl { set b [dict create]; foreach row $rows { dict set b [dict get $row Id] $row } }
        if {$haveSqlite} {
            measure build $n sqlite { sqliteTable db b $rows } { db eval {DROP TABLE IF EXISTS b} }
        }

        measure parse $n quz { relation cardinality $fresh } { set fresh [freshString $text] }
        measure print $n quz { string length $copy } { set copy [relation rename $r] }
        measure print $n tcl { string length $copy } { set copy [dict replace $d] }
        if {$haveBare} {
            # The floors: the same work with nothing but allocation,
            # hashing and reference counting (bench/floors.cpp).
            set tupleText [lindex $text 3]
            measure build $n bare { benchloop::floor build $rows }
            measure parse $n bare { benchloop::floor parse $tupleText }
            measure print $n bare { benchloop::floor print $rows }
            measure project $n bare { benchloop::floor project $rows }
            measure join-key $n bare { benchloop::floor join-key $rows $customerRows }
            measure summarize $n bare { benchloop::floor group $rows }
            unset tupleText
        }
        unset -nocomplain fresh copy

        measure choose $n quz { foreach k $keys { relation choose $r Id $k } }
        measure choose $n tcl { foreach k $keys { dict get $d $k } }

        measure restrictwith $n quz { relation restrictwith $r {$Amount < 100} }
        measure restrict $n quz { relation restrict $r t {[tuple extract $t Amount] < 100} }
        foreach name {restrictwith restrict} {
            measure $name $n tcl { dict filter $d script {k v} {expr {[dict get $v Amount] < 100}} }
        }
        if {$haveBare} {
            set valueRows [lmap row $rows {dict values $row}]
            set tupleRows {}
            relation foreach t $r { lappend tupleRows [list [relation tuple $t]] }
            measure restrictwith $n bare { benchloop::restrict {Id Grp Customer Amount} $valueRows {$Amount < 100} }
            measure restrict $n bare { benchloop::restrict t $tupleRows {[tuple extract $t Amount] < 100} }
            unset valueRows
        }

        measure project $n quz { relation project $r Grp }
        measure project $n tcl { set seen {}; dict for {k v} $d { dict set seen [dict get $v Grp] {} }; dict keys $seen }

        measure join-key $n quz { relation join $r $customers }
        measure join-key $n tcl {
            set out {}
            dict for {k v} $d { lappend out [dict merge $v [dict get $customerDict [dict get $v Customer]]] }
        }
        measure join-nonkey $n quz { relation join $r $byAmount }
        measure join-nonkey $n tcl {
            set out {}
            dict for {k v} $d {
                foreach match [dict get $amountDict [dict get $v Amount]] { lappend out [dict merge $v $match] }
            }
        }

        measure union $n quz { relation union $r $other }
        measure union $n tcl { dict merge $d $dOther }
        measure minus $n quz { relation minus $r $other }
        measure minus $n tcl { dict remove $d {*}[dict keys $dOther] }

        measure summarize $n quz {
            relation summarize $r $groups g Count int {[relation cardinality $g]} \
                Total int {[tcl::mathop::+ {*}[relation list $g Amount]]}
        }
        measure summarize $n tcl {
            set count {}; set total {}
            dict for {k v} $d { dict incr count [dict get $v Grp]; dict incr total [dict get $v Grp] [dict get $v Amount] }
        }

        measure rank $n quz { relation rank $r Amount Rank }
        measure rank $n tcl {
            set amounts [lmap v [dict values $d] {dict get $v Amount}]
            set ranks [lrepeat [llength $amounts] 0]
            set place 0; set last {}
            foreach i [lsort -integer -indices $amounts] {
                incr place; set a [lindex $amounts $i]
                if {$a != $last} { set rank $place; set last $a }
                lset ranks $i $rank
            }
        }
        measure tag $n quz { relation tag $r -ascending Amount Seq }
        measure tag $n tcl {
            set list [dict values $d]; set seq 0; set out {}
            foreach i [lsort -integer -indices [lmap v $list {dict get $v Amount}]] {
                lappend out [dict replace [lindex $list $i] Seq $seq]; incr seq
            }
        }
        measure extend $n quz { relation extend $r t Double int {[tuple extract $t Amount] * 2} }
        measure extend $n tcl { set out {}; dict for {k v} $d { lappend out [dict replace $v Double [expr {[dict get $v Amount] * 2}]] } }
        if {$haveBare} {
            measure extend $n bare { benchloop::extend t $tupleRows {[tuple extract $t Amount] * 2} }
            unset tupleRows
        }

        if {$haveSqlite} {
            measure choose $n sqlite { foreach k $keys { db eval {SELECT * FROM o WHERE Id = $k} } }
            foreach name {restrictwith restrict} {
                measure $name $n sqlite { db eval {SELECT * FROM o WHERE Amount < 100} }
            }
            measure project $n sqlite { db eval {SELECT DISTINCT Grp FROM o} }
            measure join-key $n sqlite { db eval {SELECT * FROM o JOIN c USING (Customer)} }
            measure join-nonkey $n sqlite { db eval {SELECT * FROM o JOIN p USING (Amount)} }
            measure union $n sqlite { db eval {SELECT * FROM o UNION SELECT * FROM other} }
            measure minus $n sqlite { db eval {SELECT * FROM o EXCEPT SELECT * FROM other} }
            measure summarize $n sqlite { db eval {SELECT Grp, count(*), sum(Amount) FROM o GROUP BY Grp} }
            measure rank $n sqlite { db eval {SELECT *, rank() OVER (ORDER BY Amount) FROM o} }
            measure tag $n sqlite { db eval {SELECT *, row_number() OVER (ORDER BY Amount) - 1 FROM o} }
            measure extend $n sqlite { db eval {SELECT *, Amount * 2 FROM o} }
            db close
        }

        # The other operators, by the package alone.
        set half [relation restrictwith $r {$Id % 2 == 0}]
        set ten [relation create {Tag int} Tag {*}[lmap i [iota 10] {list Tag $i}]]
        set who [relation project $customers Customer]
        set pairs [relation times $who $ten]
        set grouped [relation group $r Lines Id Amount]
        measure intersect $n quz { relation intersect $r $half }
        measure times $n quz { relation times $customers $ten }
        measure compose $n quz { relation compose $r $customers }
        measure semijoin $n quz { relation semijoin $customers $r }
        measure semiminus $n quz { relation semiminus $customers $r }
        measure divide $n quz { relation divide $who $ten $pairs }
        measure group $n quz { relation group $r Lines Id Amount }
        measure ungroup $n quz { relation ungroup $grouped Lines }
        measure foreach $n quz { relation foreach t $r {} }
    }
}

# Transitive closure of a random graph of v values, two edges from each.
proc bench::closure {v} {
    inData $v {
    set v $n
    set seed 12345
    set edges {}
    for {set i 0} {$i < $v} {incr i} {
        for {set e 0} {$e < 2} {incr e} {
            set seed [expr {($seed * 1103515245 + 12345) % 2147483648}]
            lappend edges [list From $i To [expr {$seed % $v}]]
        }
    }
    set g [relation create {From int To int} {{From To}} {*}$edges]
    set next [dict create]
    foreach edge $edges { dict lappend next [dict get $edge From] [dict get $edge To] }
    measure tclose $v quz { relation tclose $g }
    # Breadth first from every value.
    measure tclose $v tcl {
        set out {}
        dict for {from _} $next {
            set seen [dict create]
            set queue [dict get $next $from]
            while {[llength $queue]} {
                set more {}
                foreach to $queue {
                    if {![dict exists $seen $to]} {
                        dict set seen $to {}
                        lappend out [list $from $to]
                        if {[dict exists $next $to]} { lappend more {*}[dict get $next $to] }
                    }
                }
                set queue $more
            }
        }
    }
    if {$haveSqlite} {
        sqlite3 db :memory:
        db eval {CREATE TABLE e (f INT, t INT, PRIMARY KEY (f, t))}
        db transaction {
            foreach edge $edges { dict with edge {}; db eval {INSERT OR IGNORE INTO e VALUES ($From, $To)} }
        }
        measure tclose $v sqlite {
            db eval {WITH RECURSIVE c(f, t) AS (SELECT f, t FROM e UNION SELECT c.f, e.t FROM c JOIN e ON c.t = e.f)
                     SELECT * FROM c}
        }
        db close
    }
    }
}

proc bench::ms {t} {
    if {$t eq ""} {
        return -
    }
    format %.2f [expr {$t / 1000.0}]
}

proc bench::ratio {other quz} {
    if {$other eq "" || $quz eq "" || $quz == 0} {
        return -
    }
    format %.2f [expr {double($other) / $quz}]
}

# The share of the tuples whose expressions the package evaluated itself,
# for the cases that evaluate any (builds with the expression switch only).
proc bench::printNativeShares {width} {
    variable results
    set lines {}
    dict for {name bySize} $results {
        dict for {n ways} $bySize {
            if {[dict exists $ways native]} {
                lappend lines [format "%-${width}s %8s %9.1f %%" $name $n [dict get $ways native]]
            }
        }
    }
    if {[llength $lines]} {
        puts ""
        puts "tuples whose expressions quz evaluated natively, of all it evaluated"
        puts [join $lines \n]
    }
}

proc bench::print {} {
    variable results
    variable runs
    variable haveSqlite
    variable haveBare
    variable longRun
    puts "quz [package present quz], Tcl [info patchlevel], SQLite [expr {$haveSqlite ? [sqlite3 -version] : {not installed}}]"
    puts "best of $runs runs, times in milliseconds; sqlite/quz and tcl/quz: how many times"
    puts "faster quz is (above 1: faster); quz/bare: quz's time over the bare loop's"
    puts "(restrict, restrictwith, extend) or over the floor of the same work (bench/floors.cpp)"
    if {!$haveSqlite} {
        puts "(SQLite's Tcl binding is not installed: its columns are empty; Debian package libsqlite3-tcl)"
    }
    if {!$haveBare} {
        puts "(the bare loop is not built: cmake --build build --target benchloop)"
    }
    set width [tcl::mathfunc::max 4 {*}[lmap name [dict keys $results] {string length $name}]]
    set format "%-${width}s %8s | %10s %10s %10s %10s | %10s %8s %8s"
    puts [format $format case n quz sqlite tcl bare sqlite/quz tcl/quz quz/bare]
    puts [string repeat - [expr {$width + 90}]]
    set shortened 0
    dict for {name bySize} $results {
        dict for {n ways} $bySize {
            set t {}
            foreach way {quz sqlite tcl bare} {
                dict set t $way [expr {[dict exists $ways $way] ? [dict get $ways $way] : ""}]
            }
            if {[dict exists $ways fewer]} {
                append n *
                set shortened 1
            }
            dict with t {
                puts [format $format $name $n [ms $quz] [ms $sqlite] [ms $tcl] [ms $bare] \
                          [ratio $sqlite $quz] [ratio $tcl $quz] [ratio $quz $bare]]
            }
        }
    }
    if {$shortened} {
        puts "n*: a way of the row ran fewer times, as one run took over [expr {$longRun / 1000000}] s"
    }
    printNativeShares $width
    puts ""
    puts "growth exponent k of quz's time between sizes (time ~ n^k; tclose: n is values)"
    dict for {name bySize} $results {
        set line [format "%-${width}s" $name]
        set previous {}
        dict for {n ways} $bySize {
            if {$previous ne ""} {
                set t0 [dict get $bySize $previous quz]
                set t1 [dict get $ways quz]
                set k [expr {$t0 > 0 && $t1 > 0 ? [format %.2f [expr {log(double($t1) / $t0) / log(double($n) / $previous)}]] : "-"}]
                append line [format "  %s->%s: %5s" $previous $n $k]
            }
            set previous $n
        }
        puts $line
    }
}

source [file join $benchDir expr.tcl]
source [file join $benchDir relvar.tcl]
source [file join $benchDir change.tcl]
source [file join $benchDir constraint.tcl]

proc bench::runCases {} {
    variable sizes
    variable values
    foreach n $sizes {
        sized $n
        exprCases $n
        relvarCases $n
        changeCases $n
        constraintCases $n
    }
    foreach v $values {
        closure $v
    }
}

# The names of the cases that -only selects, in table order.
proc bench::caseNames {} {
    variable listing 1
    variable sizes
    variable values
    variable results
    set saved [list $sizes $values]
    set sizes [lindex $sizes 0]
    set values [lindex $values 0]
    runCases
    lassign $saved sizes values
    set listing 0
    set names [dict keys $results]
    set results [dict create]
    return $names
}

# Runs each case in a child process and gathers what the children print.
proc bench::runSeparately {} {
    variable results
    variable sizes
    variable values
    variable runs
    foreach name [caseNames] {
        set out [exec [info nameofexecutable] [info script] -sizes $sizes -values $values -runs $runs \
                     -only $name -separate 0 -emit 1 2>@stderr]
        dict set results $name [dict get [lindex [split [string trim $out] \n] end] $name]
    }
}

if {$bench::emit} {
    bench::runCases
    puts [list {*}$bench::results]
    exit 0
}
if {$bench::separate} {
    bench::runSeparately
} else {
    bench::runCases
}
bench::print

# quz::util::aggregate beside SQLite's GROUP BY and the floor of its grouping.
source [file join $benchDir aggregate.tcl]
# quz::util: CSV and TDBC loads, saves, each beside what it is measured against.
source [file join $benchDir util.tcl]
# Relvars attached to a SQLite file, beside the same SQL through its binding
# and through TDBC.
source [file join $benchDir attach.tcl]
