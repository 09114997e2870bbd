# dump.tcl --
#
#     Relvars as a plain-text Tcl script of core commands that source
#     rebuilds: the namespaces, the relvars, their constraints, and their
#     values set in one relvar transaction (relvar eval), so that a value
#     that breaks a constraint leaves the new relvars empty.

namespace eval ::quz::util {}

proc ::quz::util::dump {args} {
    set options [Options {-relvars {} -file {}} $args]
    set relvars [RelvarNames [dict get $options -relvars]]
    set lines [list "# quz relvars: source this script to create them again." \
        [list package require quz [package present quz]]]
    foreach name $relvars {
        set space [namespace qualifiers $name]
        if {$space ne ""} {
            lappend lines [list namespace eval $space {}]
        }
        set heading [lrange [::quz::relation heading [::quz::relvar set $name]] 0 2]
        lappend lines [list ::quz::relvar create $name $heading]
    }
    foreach definition [Constraints dump $relvars] {
        lappend lines [list ::quz::relvar {*}$definition]
    }
    set values [lmap name $relvars {list ::quz::relvar set $name [::quz::relvar set $name]}]
    lappend lines "::quz::relvar eval \{\n    [join $values "\n    "]\n\}"
    set text [join $lines \n]\n
    if {[dict get $options -file] ne ""} {
        WriteText [dict get $options -file] $text
    }
    return $text
}
