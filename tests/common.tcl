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

# The message, the error code and the first line that the command added to
# the error information (the one after the message) of a script that must
# fail, or "no error".
proc failureContext {script} {
    if {![catch {uplevel 1 $script} msg opts]} {
        return "no error"
    }
    set added [string range [dict get $opts -errorinfo] [string length $msg] end]
    list $msg [dict get $opts -errorcode] [lindex [split $added \n] 1]
}

# A new interpreter (with `args` as interp create's options) that finds the
# package in the build before any installed copy.
proc buildInterp {args} {
    set child [interp create {*}$args]
    $child eval [list set ::auto_path [linsert [$child eval {set ::auto_path}] 0 $::env(QUZ_BUILD_DIR)]]
    return $child
}
