# table.tcl --
#
#     Relations and tuples as aligned text tables, for the REPL and for logs,
#     laid out by tcllib's struct::matrix and report.

namespace eval ::quz::util {
    variable tableOptions {-types 0 -sort {} -order ascending -limit {} -width {} -nested table}
    variable reports 0
    # The rows that a table shows in an interactive shell when no -limit is
    # given: a relation of many tuples would scroll its heading away.
    variable interactiveLimit 20
}

proc ::quz::util::table {value args} {
    variable tableOptions
    variable interactiveLimit
    set options [Options $tableOptions $args]
    if {![dict exists $args -limit] && [info exists ::tcl_interactive]
            && [string is true -strict $::tcl_interactive]} {
        dict set options -limit $interactiveLimit
    }
    if {[dict get $options -order] ni {ascending descending}} {
        Fail table BAD_OPTION "-order must be ascending or descending" [dict get $options -order]
    }
    foreach option {-limit -width} {
        set n [dict get $options $option]
        if {$n ne "" && (![string is entier -strict $n] || $n < 1)} {
            Fail table BAD_OPTION "$option needs a positive number" $n
        }
    }
    if {[dict get $options -nested] ni {table summary}} {
        Fail table BAD_OPTION "-nested must be table or summary" [dict get $options -nested]
    }
    if {[Kind table $value] eq "Tuple"} {
        return [Grid [lindex [::quz::tuple heading $value] 1] {} [list [::quz::tuple get $value]] $options]
    }
    lassign [::quz::relation heading $value] - attrs ids
    return [Grid $attrs $ids [SortedBody $value $options] $options]
}

# ::quz::util::SortedBody --
#     The tuples (name-value lists) of a relation, in body order or sorted.
proc ::quz::util::SortedBody {relation options} {
    set sort [dict get $options -sort]
    if {$sort eq ""} {
        return [::quz::relation body $relation]
    }
    CheckAttrs table [::quz::relation attributes $relation] $sort
    set body {}
    ::quz::relation foreach one $relation -[dict get $options -order] $sort {
        lappend body [lindex [::quz::relation body $one] 0]
    }
    return $body
}

# ::quz::util::HeadingCell --
#     An attribute's heading: its name with the marks of the identifiers it
#     belongs to, and its type on a second line when asked for.
proc ::quz::util::HeadingCell {name type ids options} {
    append name [IdMarks $name $ids]
    if {[dict get $options -types]} {
        append name \n [Abbreviate $type [dict get $options -width]]
    }
    return $name
}

# ::quz::util::IdMarks --
#     The marks of the identifiers that an attribute belongs to: * with one
#     identifier, *1, *2 or *1,2 with several, nothing when it is in none.
proc ::quz::util::IdMarks {name ids} {
    set in {}
    set number 0
    foreach id $ids {
        incr number
        if {$name in $id} {
            lappend in $number
        }
    }
    if {$in eq ""} {
        return ""
    }
    return [expr {[llength $ids] == 1 ? "*" : "*[join $in ,]"}]
}

# ::quz::util::Abbreviate --
#     Each line of a text cut to at most width characters, the cut marked
#     with an ellipsis; no width leaves it whole.
proc ::quz::util::Abbreviate {text width} {
    if {$width eq ""} {
        return $text
    }
    join [lmap line [split $text \n] {
        expr {[string length $line] > $width ? "[string range $line 0 $width-2]…" : $line}
    }] \n
}

# ::quz::util::Cell --
#     The text of one value: nested tuples and relations as tables of their
#     own, or summarised, and plain values abbreviated.
proc ::quz::util::Cell {type value options} {
    set width [dict get $options -width]
    switch -- [lindex $type 0] {
        Tuple {
            if {[dict get $options -nested] eq "summary"} {
                return [Abbreviate $value $width]
            }
            return [Grid [lindex $type 1] {} [list $value] [dict set options -sort {}]]
        }
        Relation {
            if {[dict get $options -nested] eq "summary"} {
                set n [llength $value]
                return "($n [expr {$n == 1 ? "tuple" : "tuples"}])"
            }
            return [Grid [lindex $type 1] [lindex $type 2] $value [dict set options -sort {}]]
        }
    }
    return [Abbreviate $value $width]
}

# ::quz::util::Grid --
#     The table of rows (name-value lists) of a heading, with at most -limit
#     rows and a line that counts the rest.
proc ::quz::util::Grid {attrs ids rows options} {
    variable reports
    set count [llength $rows]
    if {[dict size $attrs] == 0} {
        return "(no attributes, $count [expr {$count == 1 ? "tuple" : "tuples"}])"
    }
    set limit [dict get $options -limit]
    if {$limit ne "" && $count > $limit} {
        set rows [lrange $rows 0 $limit-1]
    }
    package require struct::matrix
    package require report
    DefineTableStyle
    set matrix [struct::matrix ::quz::util::Matrix[incr reports]]
    set report [report::report ::quz::util::Report$reports [dict size $attrs] style quz::util::grid]
    try {
        $matrix add columns [dict size $attrs]
        $matrix add row [lmap {name type} $attrs {HeadingCell $name $type $ids $options}]
        foreach row $rows {
            $matrix add row [lmap {name type} $attrs {Cell $type [dict get $row $name] $options}]
        }
        set column 0
        foreach {name type} $attrs {
            if {$type in {int double}} {
                $report justify $column right
            }
            incr column
        }
        set text [string trimright [$report printmatrix $matrix] \n]
    } finally {
        $report destroy
        $matrix destroy
    }
    if {[llength $rows] < $count} {
        append text "\n… [expr {$count - [llength $rows]}] more"
    }
    return $text
}

# ::quz::util::DefineTableStyle --
#     The report style of the tables, defined once: a frame of + - |, one
#     space of padding, the first row (the heading) set off by a rule.
proc ::quz::util::DefineTableStyle {} {
    if {"quz::util::grid" in [report::styles]} {
        return
    }
    report::defstyle quz::util::grid {} {
        set columns [columns]
        data set [list "| " {*}[lrepeat [expr {$columns - 1}] " | "] " |"]
        # A rule is junction, fill, junction, ..., fill, junction.
        set rule [list +-]
        for {set column 1} {$column < $columns} {incr column} {
            lappend rule - -+-
        }
        top set [lappend rule - -+]
        top enable
        bottom set [top get]
        bottom enable
        topdata set [data get]
        topcapsep set [top get]
        topcapsep enable
        tcaption 1
    }
}
