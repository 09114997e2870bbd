# algebra.tcl --
#
#     Benchmarks of the relational operators, sourced by all.tcl after the
#     value benchmarks (or run alone: tclsh bench/algebra.tcl). For each
#     operator it prints the best time at each size and the growth exponent
#     k between neighbouring sizes (time grows as n^k: 1 is linear, 2
#     quadratic). Beside the join, the restriction and the union it times
#     what a script would use instead: SQLite through its Tcl binding (an
#     in-memory database, indexes on the keys) and plain Tcl dicts. Figures
#     are printed only; nothing is checked.
#
#     Usage: tclsh bench/algebra.tcl ?-sizes {1000 10000 100000}?
#            ?-values {100 300 1000}? ?-runs 3?

if {![namespace exists ::quz]} {
    lappend auto_path [file join [file dirname [file dirname [file normalize [info script]]]] build]
    package require quz 0.8.5
}
namespace import -force ::quz::*

namespace eval bench {
    variable sizes {1000 10000 100000}
    variable values {100 300 1000}
    variable runs 3
    variable haveSqlite [expr {![catch {package require sqlite3}]}]
}
if {[info script] eq $::argv0} {
    foreach {option value} $argv {
        switch -- $option {
            -sizes  { set bench::sizes $value }
            -values { set bench::values $value }
            -runs   { set bench::runs $value }
            default { puts stderr "usage: tclsh bench/algebra.tcl ?-sizes list? ?-values list? ?-runs n?"; exit 2 }
        }
    }
}

# Best of the runs, in microseconds, of a script in the caller's scope.
proc bench::best {script} {
    variable runs
    set times {}
    for {set i 0} {$i < $runs} {incr i} {
        set start [clock microseconds]
        uplevel 1 $script
        lappend times [expr {[clock microseconds] - $start}]
    }
    return [tcl::mathfunc::min {*}$times]
}

# Orders (Id, Customer, Amount) and customers (Customer, Region): n orders
# and n/10 customers.
proc bench::data {n} {
    set orders {}
    set customers {}
    set c [expr {max(1, $n / 10)}]
    for {set i 0} {$i < $n} {incr i} {
        lappend orders [list Id $i Customer [expr {($i * 7919) % $c}] Amount [expr {$i % 1000}]]
    }
    for {set i 0} {$i < $c} {incr i} {
        lappend customers [list Customer $i Region [expr {$i % 17}]]
    }
    list [relation create {Id int Customer int Amount int} Id {*}$orders] \
         [relation create {Customer int Region int} Customer {*}$customers]
}

proc bench::row {name times} {
    variable sizes
    set line [format "  %-22s" $name]
    set previous {}
    foreach n [dict keys $times] {
        set t [dict get $times $n]
        if {$previous ne "" && [dict get $times $previous] > 0 && $t > 0} {
            set k [expr {log(double($t) / [dict get $times $previous]) / log(double($n) / $previous)}]
            append line [format " | %9.2f k=%4.2f" [expr {$t / 1000.0}] $k]
        } else {
            append line [format " | %9.2f       " [expr {$t / 1000.0}]]
        }
        set previous $n
    }
    puts $line
}

proc bench::sqliteLoad {db orders customers} {
    db eval {CREATE TABLE orders(Id INTEGER PRIMARY KEY, Customer INT, Amount INT);
             CREATE TABLE customers(Customer INTEGER PRIMARY KEY, Region INT)}
    db transaction {
        relation foreach t $orders {
            relation assign $t
            db eval {INSERT INTO orders VALUES($Id, $Customer, $Amount)}
        }
        relation foreach t $customers {
            relation assign $t
            db eval {INSERT INTO customers VALUES($Customer, $Region)}
        }
    }
}

proc bench::run {} {
    variable sizes
    variable values
    variable haveSqlite
    set ops {
        union        {relation union $orders $half}
        intersect    {relation intersect $orders $half}
        minus        {relation minus $orders $half}
        project      {relation project $orders Customer Amount}
        times        {relation times $customers $ten}
        join         {relation join $orders $customers}
        join-hashed  {relation join $orders $byAmount -using {Amount Amount}}
        compose      {relation compose $orders $customers}
        semijoin     {relation semijoin $customers $orders}
        semiminus    {relation semiminus $customers $orders}
        divide       {relation divide $who $ten $pairs}
        group        {relation group $orders Lines Id Amount}
        ungroup      {relation ungroup $grouped Lines}
        restrictwith {relation restrictwith $orders {$Amount < 100}}
        restrict     {relation restrict $orders t {[tuple extract $t Amount] < 100}}
        foreach      {relation foreach t $orders {}}
    }
    set compare {
        join-sqlite     {db eval {SELECT * FROM orders JOIN customers USING (Customer)}}
        join-dict       {set out {}; foreach {k v} $orderDict {lappend out [list {*}$v {*}[dict get $customerDict [lindex $v 1]]]}}
        restrict-sqlite {db eval {SELECT * FROM orders WHERE Amount < 100}}
        restrict-dict   {dict filter $orderDict script {k v} {expr {[lindex $v 2] < 100}}}
        union-sqlite    {db eval {SELECT * FROM orders UNION SELECT * FROM orders WHERE Id % 2 = 0}}
    }
    set results [dict create]
    foreach n $sizes {
        lassign [data $n] orders customers
        set half [relation restrictwith $orders {$Id % 2 == 0}]
        set ten [relation create {Tag int} Tag {Tag 0} {Tag 1} {Tag 2} {Tag 3} {Tag 4} {Tag 5} {Tag 6} {Tag 7} {Tag 8} {Tag 9}]
        # Two tuples for each amount: a join on Amount is on no identifier.
        set byAmount [relation times [relation project $orders Amount] \
            [relation create {Tag int} Tag {Tag 0} {Tag 1}]]
        set who [relation project $customers Customer]
        set pairs [relation times $who $ten]
        set grouped [relation group $orders Lines Id Amount]
        foreach {name script} $ops {
            dict set results $name $n [best $script]
        }
        set orderDict [dict create]
        relation foreach t $orders {
            relation assign $t
            dict set orderDict $Id [list $Id $Customer $Amount]
        }
        set customerDict [relation dict $customers]
        if {$haveSqlite} {
            sqlite3 db :memory:
            sqliteLoad db $orders $customers
        }
        foreach {name script} $compare {
            if {!$haveSqlite && [string match *sqlite $name]} {
                continue
            }
            dict set results $name $n [best $script]
        }
        if {$haveSqlite} {
            db close
        }
    }
    foreach v $values {
        # A chain of v values with a branch every tenth value.
        set body {}
        for {set i 1} {$i < $v} {incr i} {
            lappend body [list From [expr {$i - 1}] To $i]
            if {$i % 10 == 0} {
                lappend body [list From $i To [expr {$i / 2}]]
            }
        }
        set edges [relation create {From int To int} {{From To}} {*}$body]
        dict set results tclose $v [best {relation tclose $edges}]
    }

    puts ""
    puts "quz relational operators; best of $bench::runs runs; times in milliseconds;"
    puts "k = growth exponent between neighbouring sizes (time ~ n^k)"
    if {!$haveSqlite} {
        puts "(SQLite's Tcl binding is not installed: its column is left out; Debian package libsqlite3-tcl)"
    }
    puts [format "  %-22s%s" tuples [join [lmap n $sizes {format " | %16d" $n}] ""]]
    puts "  [string repeat - [expr {22 + 19 * [llength $sizes]}]]"
    foreach name [dict keys $results] {
        if {$name eq "tclose"} {
            continue
        }
        row $name [dict get $results $name]
    }
    puts [format "  %-22s%s" "distinct values" [join [lmap v $values {format " | %16d" $v}] ""]]
    row tclose [dict get $results tclose]
    puts "times grows with its result (n/10 x 10), divide with dividend x divisor, tclose with values^3"
}

bench::run
