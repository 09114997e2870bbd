# common.tcl --
#
#     What the commands of quz::util share: option lists, errors in the
#     package's form, headings of values, and progress reports.

namespace eval ::quz::util {}

# ::quz::util::Options --
#     Reads an option list against a dict of the options a command takes and
#     their defaults. Gives the defaults with the given options put in;
#     unknown options and a missing value fail as Tcl's own options do.
proc ::quz::util::Options {defaults arguments} {
    if {[llength $arguments] % 2} {
        return -code error -errorcode {TCL WRONGARGS} \
            "value for \"[lindex $arguments end]\" missing"
    }
    foreach {name value} $arguments {
        if {![dict exists $defaults $name]} {
            set names [dict keys $defaults]
            set list [join [lrange $names 0 end-1] ", "]
            append list [expr {[llength $names] > 2 ? ", or " : " or "}] [lindex $names end]
            return -code error -errorcode [list TCL LOOKUP INDEX option $name] \
                "bad option \"$name\": must be $list"
        }
        dict set defaults $name $value
    }
    return $defaults
}

# ::quz::util::Fail --
#     Raises an error of the package's form: the message is the text, a
#     comma, a space and the parameter in quotation marks; the errorCode is
#     QUZ util command symbol parameter.
proc ::quz::util::Fail {command symbol text param} {
    return -code error -level 2 -errorcode [list QUZ util $command $symbol $param] \
        "$text, \"$param\""
}

# ::quz::util::FailRow --
#     Raises the error of a row that does not fit, as Fail does, except that
#     the errorCode ends with the row's number, as RowFailure's does; the
#     text begins with that number.
proc ::quz::util::FailRow {command symbol row text param} {
    return -code error -level 2 -errorcode [list QUZ util $command $symbol $row] "$text, \"$param\""
}

# ::quz::util::RowFailure --
#     Raises the error of a row that the core refused while a relation was
#     built from rows: the message begins with the row number and, for a
#     refused value, names the attribute and its type, then gives the core's
#     message; the errorCode is QUZ util command symbol rowNumber, with the
#     core's error symbol. firstRow is the number of the first row given to
#     the core (rows before it were headers or skipped).
proc ::quz::util::RowFailure {command firstRow message options} {
    lassign [dict get $options -errorcode] - - - symbol
    # The core adds the refused tuple's position (counted from 1), and for a
    # refused value its attribute and type, as the line after its message.
    set info [dict get $options -errorinfo]
    set context [lindex [split [string range $info [string length $message] end] \n] 1]
    if {![regexp {^    \(tuple ([0-9]+)(?:, attribute "(.*)" of type (.*))?\)$} $context -\
            position attribute type]} {
        return -code error -level 2 -options $options $message
    }
    set row [expr {$firstRow + $position - 1}]
    set where "row $row"
    if {$attribute ne ""} {
        append where ", attribute \"$attribute\" of type $type"
    }
    return -code error -level 2 -errorcode [list QUZ util $command $symbol $row] "$where: $message"
}

# ::quz::util::Kind --
#     Relation, Tuple, or an error for a value that is neither.
proc ::quz::util::Kind {command value} {
    set kind [lindex $value 0]
    if {$kind ni {Relation Tuple}} {
        Fail $command NOT_A_VALUE "value is neither a relation nor a tuple" $value
    }
    return $kind
}

# ::quz::util::CheckAttrs --
#     Every name must be one of the attributes.
proc ::quz::util::CheckAttrs {command attributes names} {
    foreach name $names {
        if {$name ni $attributes} {
            Fail $command UNKNOWN_ATTR "unknown attribute name" $name
        }
    }
}

# Progress of long work through a known total of rows, for a -progress
# command prefix (none when empty) that is called at global level with the
# rows done and the total: a dict of the command, the interval -every, the
# rows done and the rows done when it was last called.

proc ::quz::util::NewProgress {command every total} {
    dict create command $command every $every total $total done 0 reported 0
}

# ::quz::util::Advance --
#     Counts rows done in the progress held in the caller's variable, and
#     calls the command when -every rows have been done since its last call.
proc ::quz::util::Advance {progressVar {rows 1}} {
    upvar 1 $progressVar progress
    dict incr progress done $rows
    if {[dict get $progress done] - [dict get $progress reported] >= [dict get $progress every]} {
        Report progress
    }
}

# ::quz::util::Finish --
#     The last call of the command, unless it was just called.
proc ::quz::util::Finish {progressVar} {
    upvar 1 $progressVar progress
    if {[dict get $progress done] != [dict get $progress reported]} {
        Report progress
    }
}

proc ::quz::util::Report {progressVar} {
    upvar 1 $progressVar progress
    dict with progress {
        set reported $done
        if {$command ne ""} {
            uplevel #0 [list {*}$command $done $total]
        }
    }
}

# ::quz::util::CheckEvery --
#     The -every option: a positive count of rows.
proc ::quz::util::CheckEvery {command every} {
    if {![string is entier -strict $every] || $every < 1} {
        Fail $command BAD_OPTION "-every needs a positive number of rows" $every
    }
}

# ::quz::util::ReadText, ::quz::util::WriteText --
#     A whole file's text, read or written in UTF-8.
proc ::quz::util::ReadText {fileName} {
    set channel [open $fileName r]
    try {
        fconfigure $channel -encoding utf-8
        return [read $channel]
    } finally {
        close $channel
    }
}

proc ::quz::util::WriteText {fileName text} {
    set channel [open $fileName w]
    try {
        fconfigure $channel -encoding utf-8
        puts -nonewline $channel $text
    } finally {
        close $channel
    }
}
