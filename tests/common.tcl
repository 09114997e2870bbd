# common.tcl --
#
#     Sourced by every test file: loads tcltest and the package from the
#     build directory, and imports the package's commands.
#
#     The build goes first on auto_path, before any package is looked for:
#     Tcl reads the path from its end, so a directory appended to it loses
#     to an installed copy of the same version, and the first search (for
#     tcltest) already registers every copy that the path can see.

if {![info exists ::env(QUZ_BUILD_DIR)]} {
    set ::env(QUZ_BUILD_DIR) [file join [file dirname [file dirname [file normalize [info script]]]] build]
}
set ::auto_path [linsert $::auto_path 0 $::env(QUZ_BUILD_DIR)]
package require tcltest 2.5
namespace import -force ::tcltest::*
package require quz 0.8.5
namespace import -force ::quz::*

# The error code of a script that must fail, or "no error".
proc errorCodeOf {script} {
    if {[catch {uplevel 1 $script} - opts]} {
        return [dict get $opts -errorcode]
    }
    return "no error"
}

# The message, the error code and the list of the lines that the commands
# added to the error information, between the message and Tcl's account of
# the command that failed, of a script that must fail; or "no error".
proc failureLines {script} {
    if {![catch {uplevel 1 $script} msg opts]} {
        return "no error"
    }
    set lines {}
    set added [string range [dict get $opts -errorinfo] [string length $msg] end]
    foreach line [lrange [split $added \n] 1 end] {
        if {$line in {{    while executing} {    invoked from within}}} {
            break
        }
        lappend lines $line
    }
    list $msg [dict get $opts -errorcode] $lines
}

# The same with only the first line that the command added.
proc failureContext {script} {
    set failure [uplevel 1 [list failureLines $script]]
    if {$failure eq "no error"} {
        return $failure
    }
    lset failure 2 [lindex $failure 2 0]
}

# A new interpreter (with `args` as interp create's options) that finds the
# package in the build before any installed copy.
proc buildInterp {args} {
    set child [interp create {*}$args]
    $child eval [list set ::auto_path [linsert [$child eval {set ::auto_path}] 0 $::env(QUZ_BUILD_DIR)]]
    return $child
}
