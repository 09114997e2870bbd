# all.tcl --
#
#     Runs every script test file of the package. The package is loaded from
#     the build directory named by QUZ_BUILD_DIR (default: build). The last
#     line is the count of all files' tests, "scripts: N passed, N failed,
#     N skipped"; the exit status is non-zero when any test fails.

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

# runAllTests adds up the counts of the files, then prints and clears them
# in cleanupTests, which calls this hook first.
proc ::tcltest::cleanupTestsHook {} {
    variable numTests
    set ::counts [lmap index {Passed Failed Skipped} {set numTests($index)}]
}
set failed [runAllTests]
puts [format "scripts: %d passed, %d failed, %d skipped" {*}$::counts]
exit $failed
