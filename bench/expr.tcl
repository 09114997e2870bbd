# expr.tcl --
#
#     Restriction by an expression at more selectivities, sourced by
#     all.tcl. The order rows' amounts 0 .. 999 each stand on n / 1000 rows,
#     so a cut on Amount passes an exact share: all.tcl's restrictwith and
#     restrict rows (Amount < 100) are the 10 % rows, and these are the same
#     restrictions of the same data at 50 % (Amount < 500) and 90 %
#     (Amount < 900):
#       restrictwith-50, -90   relation restrictwith $r {$Amount < cut}
#       restrict-50, -90       relation restrict $r t {[tuple extract $t Amount] < cut}
#     each beside SQLite's SELECT * FROM o WHERE Amount < cut fetched into a
#     Tcl list (no index on Amount, as quz has no identifier there), a dict
#     filter over the dict keyed by Id, and the bare loop of bench/bareloop.cpp
#     over the same rows and expression. The bare loop keeps nothing, so
#     quz/bare grows with the share by the cost of building the result.
#
#     The other rows of expression work are all.tcl's extend (an arithmetic
#     expression per tuple) and summarize (counts and sums over 100 groups),
#     and change.tcl's relvar-delete-expr (1 % deleted).

# Makes the data of the cases in their namespace (bench::inData): once per
# size, at the first case run, so that a run of other cases (-only) does not
# make it.
proc bench::exprData {} {
    if {[info exists data::r]} {
        return
    }
    namespace eval data {
        set rows [orderRows $n]
        set r [relation create $orderHeading Id {*}$rows]
        set d [dict create]
        foreach row $rows { dict set d [dict get $row Id] $row }
        if {$haveSqlite} {
            sqlite3 db :memory:
            sqliteTable db o $rows
        }
        if {$haveBare} {
            set valueRows [lmap row $rows {dict values $row}]
            set tupleRows {}
            relation foreach t $r { lappend tupleRows [list [relation tuple $t]] }
        }
        unset rows row
    }
}

# The cut passes the share of the tuples it is named for.
proc bench::expectShare {r cut percent} {
    set passed [relation cardinality [relation restrictwith $r "\$Amount < $cut"]]
    set n [relation cardinality $r]
    if {$passed * 100 != $n * $percent} {
        error "Amount < $cut passes $passed of $n tuples, not $percent %"
    }
}

proc bench::exprCases {n} {
    inData $n {
        foreach {percent cut} {50 500 90 900} {
            set with "\$Amount < $cut"
            set extract "\[tuple extract \$t Amount\] < $cut"
            set filter "expr {\[dict get \$v Amount\] < $cut}"
            set query "SELECT * FROM o WHERE Amount < $cut"
            if {[measure restrictwith-$percent $n quz { relation restrictwith $r $with } exprData]} {
                expectShare $r $cut $percent
            }
            measure restrict-$percent $n quz { relation restrict $r t $extract } exprData
            foreach name [list restrictwith-$percent restrict-$percent] {
                measure $name $n tcl { dict filter $d script {k v} $filter } exprData
                if {$haveSqlite} {
                    measure $name $n sqlite { db eval $query } exprData
                }
            }
            if {$haveBare} {
                measure restrictwith-$percent $n bare {
                    benchloop::restrict {Id Grp Customer Amount} $valueRows $with
                } exprData
                measure restrict-$percent $n bare { benchloop::restrict t $tupleRows $extract } exprData
            }
        }
        catch {db close}
    }
}
