# all.tcl --
#
#     Runs every script test file of the package. The package is loaded from
#     the build directory named by QUZ_BUILD_DIR (default: build). The exit
#     status is non-zero when any test fails.

package require tcltest 2.5
namespace import ::tcltest::*

set testsDir [file dirname [file normalize [info script]]]
configure -testdir $testsDir
configure {*}$argv
if {[info exists ::env(QUZ_BUILD_DIR)]} {
    set buildDir $::env(QUZ_BUILD_DIR)
} else {
    set buildDir [file join [file dirname $testsDir] build]
}
# The test files run in child processes; they find the package through this.
set ::env(QUZ_BUILD_DIR) [file normalize $buildDir]
exit [runAllTests]
