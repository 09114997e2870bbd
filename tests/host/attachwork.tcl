# attachwork.tcl --
#
#     The work of the attachment tests' processes: three relvars bound by
#     two associations, and transactions made of random changes to them,
#     whose every choice follows from a seed and the transaction's number,
#     so that another process can run the same transaction again from the
#     same state. Sourced by tests/attach.test and tests/host/attachchild.tcl.

namespace eval work {
    # The relvars, in the order of their texts in a state.
    variable relvars {::Owner ::Pet ::Box}
}

# work::create --
#     The relvars, empty, and their constraints: a pet's owner exists; a
#     box is an owner's, at most one to an owner.
proc work::create {} {
    ::quz::relvar create ::Owner {Relation {Id int Name string Score double} Id}
    ::quz::relvar create ::Pet {Relation {Pid int Owner int Tag string} Pid}
    ::quz::relvar create ::Box {Relation {Bid int Items {Relation {Item string Qty int} Item}} Bid}
    ::quz::relvar association ::Owns ::Pet Owner * ::Owner Id 1
    ::quz::relvar association ::Boxed ::Box Bid ? ::Owner Id 1
}

# work::state --
#     The relvars' texts, in their order.
proc work::state {} {
    variable relvars
    lmap name $relvars {::quz::relvar set $name}
}

# work::restore --
#     Sets the relvars to a state, as one transaction.
proc work::restore {state} {
    variable relvars
    ::quz::relvar eval {
        foreach name $relvars value $state {
            ::quz::relvar set $name $value
        }
    }
}

proc work::pick {n} {
    expr {int(rand() * $n)}
}

proc work::word {} {
    lindex {ada bo cy dee eli fay gus} [pick 7]
}

# work::transaction --
#     Runs transaction k of a seed: one change alone, or a few in a relvar
#     eval, some of them nested, some failing on purpose. A change that
#     the relvars refuse (a duplicate, a broken constraint) or a script
#     that fails rolls the transaction back; the result is its error code,
#     or "ok". Errors that the attachment raises are given too.
proc work::transaction {seed k} {
    expr {srand($seed * 7919 + $k)}
    set steps [expr {[pick 3] == 0 ? 1 + [pick 4] : 0}]
    if {$steps == 0} {
        set script [change]
    } else {
        set script {}
        for {set i 0} {$i < $steps} {incr i} {
            append script [change] \n
        }
        switch [pick 5] {
            0 {append script {error boom {} {WORK BOOM}}}
            1 {set script [list ::quz::relvar eval $script]}
        }
        set script [list ::quz::relvar eval $script]
    }
    if {[catch {uplevel #0 $script} - options]} {
        return [dict get $options -errorcode]
    }
    return ok
}

# work::change --
#     A script of one change, its values chosen now.
proc work::change {} {
    set id [expr {1 + [pick 30]}]
    set other [expr {($id + [pick 29]) % 30 + 1}]
    set pid [expr {1 + [pick 60]}]
    set score [expr {[pick 400] / 4.0}]
    switch [pick 12] {
        0 {
            list ::quz::relvar insert ::Owner [list Id $id Name [word] Score $score]
        }
        1 {
            list ::quz::relvar insert ::Pet [list Pid $pid Owner $id Tag [word]]
        }
        2 {
            list ::quz::relvar delete ::Owner o "\[::quz::tuple extract \$o Id\] == $id"
        }
        3 {
            list ::quz::relvar deleteone ::Pet Pid $pid
        }
        4 {
            # Changes the first identifier.
            list ::quz::relvar updateone ::Owner o [list Id $id] [list ::quz::tuple update o Id $other Score $score]
        }
        5 {
            list ::quz::relvar update ::Pet p "\[::quz::tuple extract \$p Owner\] == $id" \
                [list ::quz::tuple update p Tag [word]]
        }
        6 {
            # The boxes again, in another order, one of them changed.
            list apply {{id qty} {
                set body [lreverse [::quz::relation body $::Box]]
                set heading [lrange [::quz::relation heading $::Box] 1 2]
                set boxes [::quz::relation create {*}$heading {*}$body]
                ::quz::relvar set ::Box [::quz::relation union \
                    [::quz::relation restrictwith $boxes {$Bid != $id}] \
                    [::quz::relation create {*}$heading [list Bid $id Items [list [list Item x Qty $qty]]]]]
            }} $id [pick 9]
        }
        7 {
            list ::quz::relvar union ::Owner [::quz::relation create {Id int Name string Score double} Id \
                [list Id $id Name [word] Score $score] [list Id $other Name [word] Score $score]]
        }
        8 {
            list ::quz::relvar minus ::Pet [::quz::relation create {Pid int Owner int Tag string} Pid \
                [list Pid $pid Owner $id Tag ada] [list Pid [expr {$pid % 60 + 1}] Owner $id Tag bo]]
        }
        9 {
            list ::quz::relvar insert ::Box [list Bid $id Items [list [list Item [word] Qty $pid] [list Item z Qty 0]]]
        }
        10 {
            list ::quz::relvar eval [join [list [change] [change]] \n]
        }
        11 {
            # A nested value changed in place.
            set item [list Item n$pid Qty $pid]
            list ::quz::relvar updateone ::Box b [list Bid $id] "::quz::tuple update b Items \[::quz::relation union \
                \[::quz::tuple extract \$b Items\] \[::quz::relation create {Item string Qty int} Item [list $item]\]\]"
        }
    }
}
