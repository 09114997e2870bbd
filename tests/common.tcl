# common.tcl --
#
#     Sourced by every test file: loads tcltest and the package from the
#     build directory, and imports the package's commands.

package require tcltest 2.5
namespace import -force ::tcltest::*
if {[info exists ::env(QUZ_BUILD_DIR)]} {
    lappend ::auto_path $::env(QUZ_BUILD_DIR)
} else {
    lappend ::auto_path [file join [file dirname [file dirname [file normalize [info script]]]] build]
}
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
