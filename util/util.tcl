# util.tcl --
#
#     The package quz::util: companion commands over the core commands of
#     quz, in the namespace ::quz::util. Tables for reading values, data in
#     and out (dicts, lists, keyed dicts, CSV), and relvars kept in a
#     database through TDBC or in a plain-text dump. The tcllib and TDBC
#     packages are loaded by the commands that use them, on first use.

package require Tcl 8.6
package require quz 0.8.5

# load is not exported: imported, it would clash with Tcl's own load.
# aggregate is made in C by the quz package itself.
namespace eval ::quz::util {
    namespace export table fromDicts toDicts fromLists toLists fromKeyedDict toKeyedDict \
        fromCsv toCsv readCsv writeCsv save dump transaction schema aggregate attach detach attachment
}

apply {{dir} {
    foreach module {common table convert csv relvars sqlnames store attach dump transaction schema} {
        source [file join $dir $module.tcl]
    }
}} [file dirname [file normalize [info script]]]

# The namespace is also an ensemble of the same name, so that a script may
# write quz::util table $r without importing anything: its subcommands are
# the exported commands and load.
namespace eval ::quz::util {
    namespace ensemble create -subcommands [list {*}[namespace export] load]
}

package provide quz::util 0.8.5
