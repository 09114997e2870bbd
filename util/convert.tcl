# convert.tcl --
#
#     Relations to and from the shapes in which rows arrive from elsewhere:
#     lists of dicts (TDBC's allrows -as dicts), lists of lists with a list
#     of columns (allrows -as lists, SQLite's eval), and dicts keyed by an
#     identifier. Values are checked against the heading on the way in; a
#     refused row fails with its number (counted from 1) and adds nothing.

namespace eval ::quz::util {}

# ::quz::util::Build --
#     relation create over name-value lists, a refused one reported with its
#     row number, firstRow being the number of the first.
proc ::quz::util::Build {command attrs ids tuples {firstRow 1}} {
    try {
        return [::quz::relation create $attrs $ids {*}$tuples]
    } trap {QUZ relation create} {message options} {
        RowFailure $command $firstRow $message $options
    }
}

proc ::quz::util::fromDicts {attrs ids dicts} {
    Build fromDicts $attrs $ids $dicts
}

proc ::quz::util::toDicts {relation} {
    ::quz::relation body $relation
}

# ::quz::util::CheckColumns --
#     Columns must name every attribute of the heading exactly once.
proc ::quz::util::CheckColumns {command attrs columns} {
    if {[lsort $columns] ne [lsort [dict keys $attrs]]} {
        Fail $command BAD_COLUMNS "columns do not name each attribute once" $columns
    }
}

# ::quz::util::Zip --
#     Name-value lists of rows of values in the order of the columns; a row
#     of another length fails with its number.
proc ::quz::util::Zip {command columns rows {firstRow 1}} {
    set width [llength $columns]
    set row [expr {$firstRow - 1}]
    lmap values $rows {
        incr row
        if {[llength $values] != $width} {
            FailRow $command WRONG_NUM_VALUES $row "row $row has [llength $values] values for $width columns" $values
        }
        set tuple {}
        foreach column $columns value $values {
            lappend tuple $column $value
        }
        set tuple
    }
}

proc ::quz::util::fromLists {attrs ids columns rows} {
    CheckColumns fromLists $attrs $columns
    Build fromLists $attrs $ids [Zip fromLists $columns $rows]
}

proc ::quz::util::toLists {relation {columns {}}} {
    set attributes [::quz::relation attributes $relation]
    if {[llength [info level 0]] == 2 || $columns eq $attributes} {
        return [lmap tuple [::quz::relation body $relation] {dict values $tuple}]
    }
    CheckAttrs toLists $attributes $columns
    lmap tuple [::quz::relation body $relation] {
        lmap column $columns {dict get $tuple $column}
    }
}

# ::quz::util::CheckKey --
#     The key attributes must be one of the identifiers.
proc ::quz::util::CheckKey {command ids keyAttrs} {
    foreach id $ids {
        if {[lsort $id] eq [lsort $keyAttrs]} {
            return
        }
    }
    Fail $command NOT_AN_IDENTIFIER "attributes do not form an identifier" $keyAttrs
}

proc ::quz::util::fromKeyedDict {attrs ids keyAttrs dict} {
    CheckKey fromKeyedDict $ids $keyAttrs
    set single [expr {[llength $keyAttrs] == 1}]
    set row 0
    set tuples {}
    dict for {key rest} $dict {
        incr row
        if {$single} {
            set key [list $key]
        } elseif {[llength $key] != [llength $keyAttrs]} {
            FailRow fromKeyedDict WRONG_NUM_VALUES $row "row $row has a key of [llength $key] values for [llength $keyAttrs] attributes" $key
        }
        # The records may repeat their key; it must then agree with the key.
        set tuple $rest
        foreach attr $keyAttrs value $key {
            if {[dict exists $tuple $attr] && [dict get $tuple $attr] ne $value} {
                FailRow fromKeyedDict KEY_MISMATCH $row "row $row has another $attr than its key" [dict get $tuple $attr]
            }
            dict set tuple $attr $value
        }
        lappend tuples $tuple
    }
    Build fromKeyedDict $attrs $ids $tuples
}

proc ::quz::util::toKeyedDict {relation keyAttrs} {
    CheckKey toKeyedDict [::quz::relation identifiers $relation] $keyAttrs
    set single [expr {[llength $keyAttrs] == 1}]
    set result [dict create]
    foreach tuple [::quz::relation body $relation] {
        set key [lmap attr $keyAttrs {dict get $tuple $attr}]
        if {$single} {
            set key [lindex $key 0]
        }
        dict set result $key [dict remove $tuple {*}$keyAttrs]
    }
    return $result
}
