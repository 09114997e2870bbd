# csv.tcl --
#
#     Relations to and from CSV text and files, through tcllib's csv package:
#     fields quoted as needed, an optional header row, a chosen separator.
#     Rows are numbered as the records of the file, the header included, as
#     a spreadsheet shows them.

namespace eval ::quz::util {
    variable csvOptions {-separator , -header 1 -columns {} -progress {} -every 10000}
}

# ::quz::util::CsvRecords --
#     The records of CSV text as lists of fields. A quoted field may hold
#     line ends; blank lines between records are skipped; a carriage return
#     before a line end is dropped, and so is a byte order mark (U+FEFF,
#     which spreadsheets write first in UTF-8) before the first record.
proc ::quz::util::CsvRecords {text separator progress every} {
    package require csv
    if {[string index $text 0] eq "\uFEFF"} {
        set text [string range $text 1 end]
    }
    set lines [split $text \n]
    set progress [NewProgress $progress $every [llength $lines]]
    set records {}
    set pending {}
    set count 0
    foreach line $lines {
        if {[incr count] == $every} {
            Advance progress $count
            set count 0
        }
        if {[string index $line end] eq "\r"} {
            set line [string range $line 0 end-1]
        }
        if {$pending eq ""} {
            if {$line eq ""} {
                continue
            }
            # Only a line with a quotation mark can open a multi-line field.
            if {[string first \" $line] < 0 || [csv::iscomplete $line]} {
                lappend records [csv::split $line $separator]
                continue
            }
            set pending $line
        } else {
            append pending \n $line
            if {[csv::iscomplete $pending]} {
                lappend records [csv::split $pending $separator]
                set pending {}
            }
        }
    }
    if {$pending ne ""} {
        Fail fromCsv BAD_CSV "unterminated quoted field" $pending
    }
    Advance progress $count
    Finish progress
    return $records
}

# ::quz::util::DecimalNumbers --
#     Name-value lists with leading zeros dropped from the values of int and
#     double attributes, so that 007 reads as seven and 08 as eight, not as
#     octal numbers.
proc ::quz::util::DecimalNumbers {attrs columns tuples} {
    set numeric {}
    set index 1
    foreach column $columns {
        if {[dict get $attrs $column] in {int double}} {
            lappend numeric $index
        }
        incr index 2
    }
    if {$numeric eq ""} {
        return $tuples
    }
    lmap tuple $tuples {
        foreach index $numeric {
            lset tuple $index [regsub {^(\s*[-+]?)0+(?=[0-9])} [lindex $tuple $index] {\1}]
        }
        set tuple
    }
}

proc ::quz::util::fromCsv {attrs ids text args} {
    variable csvOptions
    set options [Options $csvOptions $args]
    dict with options {}
    CheckEvery fromCsv ${-every}
    set rows [CsvRecords $text ${-separator} ${-progress} ${-every}]
    set firstRow 1
    if {${-header}} {
        set header [lindex $rows 0]
        set rows [lrange $rows 1 end]
        set firstRow 2
        if {${-columns} eq ""} {
            set -columns $header
        }
    }
    if {${-columns} eq ""} {
        set -columns [dict keys $attrs]
    }
    CheckColumns fromCsv $attrs ${-columns}
    set tuples [DecimalNumbers $attrs ${-columns} [Zip fromCsv ${-columns} $rows $firstRow]]
    Build fromCsv $attrs $ids $tuples $firstRow
}

proc ::quz::util::readCsv {attrs ids fileName args} {
    fromCsv $attrs $ids [ReadText $fileName] {*}$args
}

proc ::quz::util::toCsv {relation args} {
    set options [Options {-separator , -header 1 -columns {}} $args]
    dict with options {}
    package require csv
    if {${-columns} eq ""} {
        set -columns [::quz::relation attributes $relation]
    }
    set lines {}
    if {${-header}} {
        lappend lines [csv::join ${-columns} ${-separator}]
    }
    foreach row [toLists $relation ${-columns}] {
        lappend lines [csv::join $row ${-separator}]
    }
    return [join $lines \n]\n
}

proc ::quz::util::writeCsv {relation fileName args} {
    WriteText $fileName [toCsv $relation {*}$args]
}
