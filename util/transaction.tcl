# transaction.tcl --
#
#     Scripts run as one relvar transaction, as sqlite3's and TDBC's
#     transaction commands run them, with a broken constraint reported as an
#     error that try can trap. The core reports a violation by its text
#     alone (its errorCode is NONE): the text is read here for the names of
#     the constraints it reports.

namespace eval ::quz::util {
    # The headers of the core's violation reports.
    variable reportHeaders {{for association } {for partition } {for correlation }}
    # How the report of an incomplete correlation ends.
    variable incompleteEnd " does not form a complete correlation"
}

# ::quz::util::transaction --
#     Runs the script in the caller's frame inside one relvar transaction
#     (a relvar eval): the changes stand when it completes and are undone
#     when it fails. A constraint violation fails with the errorCode QUZ
#     util VIOLATION and the list of the violated constraints' names, the
#     violation text as the message; any other outcome (ok, return, break,
#     continue, any other error) is the script's, unchanged.
proc ::quz::util::transaction {script} {
    set code [catch {uplevel 1 [list ::quz::relvar eval $script]} result options]
    if {$code == 1 && [IsViolation $result [dict get $options -errorcode]]} {
        return -code error -errorcode [list QUZ util VIOLATION [ViolatedConstraints $result]] $result
    }
    dict incr options -level
    return -options $options $result
}

# ::quz::util::IsViolation --
#     Whether an error is a constraint violation as the core reports it: no
#     errorCode of its own, and a text that begins with the header of a
#     report, or with or at the end of the report of an incomplete
#     correlation.
proc ::quz::util::IsViolation {message errorCode} {
    variable reportHeaders
    variable incompleteEnd
    if {$errorCode ne "NONE"} {
        return 0
    }
    foreach header [list {*}$reportHeaders "correlation "] {
        if {[string equal -length [string length $header] $header $message]} {
            return [expr {$header ne "correlation " || [string first $incompleteEnd $message] >= 0}]
        }
    }
    return [string match *$incompleteEnd $message]
}

# ::quz::util::ViolatedConstraints --
#     The names of the constraints that a violation text reports, each once,
#     in the order of their first report. The text is a run of reports: a
#     header line (for association|partition|correlation NAME(...), in
#     relvar ...) followed by a line per tuple (tuple VALUE TEXT), or the
#     words "correlation NAME(...) does not form a complete correlation",
#     which the next report may follow on the same line. A tuple's value
#     may hold line ends and text that looks like a header; it is read as
#     the list element that it is. Names may hold "(": each is matched
#     against the names of the constraints that exist.
proc ::quz::util::ViolatedConstraints {message} {
    variable reportHeaders
    variable incompleteEnd
    # Longest first: of ::a and ::a(b, the header "for association
    # ::a(b(::R ..." names ::a(b.
    set known [lsort -command ::quz::util::LongerFirst [::quz::relvar constraint names]]
    set names {}
    set at 0
    set length [string length $message]
    while {$at < $length} {
        set header [MatchAt $message $at [list {*}$reportHeaders "correlation " "tuple "]]
        if {$header eq "tuple "} {
            set at [TupleLineEnd $message $at]
            continue
        }
        if {$header ne ""} {
            set name [NameAt $message [expr {$at + [string length $header]}] $known]
            if {$name ni $names} {
                lappend names $name
            }
        }
        set ending [expr {$header eq "correlation " ? [string first $incompleteEnd $message $at] : -1}]
        if {$ending >= 0} {
            set at [expr {$ending + [string length $incompleteEnd]}]
            if {[string index $message $at] eq "\n"} {
                incr at
            }
        } else {
            set at [LineEnd $message $at]
        }
    }
    return $names
}

proc ::quz::util::LongerFirst {a b} {
    expr {[string length $b] - [string length $a]}
}

# ::quz::util::MatchAt --
#     The first of the words that the text holds at index at, or "".
proc ::quz::util::MatchAt {text at words} {
    foreach word $words {
        if {[string range $text $at [expr {$at + [string length $word] - 1}]] eq $word} {
            return $word
        }
    }
    return ""
}

# ::quz::util::NameAt --
#     The constraint name that the text holds at index at, followed by "(":
#     the longest known name that fits, else the text up to the first "(".
proc ::quz::util::NameAt {text at known} {
    set match [MatchAt $text $at [lmap name $known {string cat $name (}]]
    if {$match ne ""} {
        return [string range $match 0 end-1]
    }
    return [string range $text $at [expr {[string first ( $text $at] - 1}]]
}

# ::quz::util::LineEnd --
#     The index after the line end that follows index at (the text's length
#     when none does).
proc ::quz::util::LineEnd {text at} {
    set end [string first \n $text $at]
    expr {$end < 0 ? [string length $text] : $end + 1}
}

# ::quz::util::TupleLineEnd --
#     The index after a tuple line that begins at index at: "tuple ", the
#     tuple's value as a list element (braced, it may hold line ends), and
#     words that say what is wrong with it. The first line end after which
#     what follows "tuple " is a whole list ends the line.
proc ::quz::util::TupleLineEnd {text at} {
    set first [expr {$at + [string length "tuple "]}]
    set end $first
    while {[set end [string first \n $text $end]] >= 0} {
        if {[string is list [string range $text $first $end-1]]} {
            return [expr {$end + 1}]
        }
        incr end
    }
    return [string length $text]
}
