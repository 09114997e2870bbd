lappend auto_path [file join [file dirname [file dirname [file normalize [info script]]]] build]
package require quz 0.8.5

# all.tcl --
#
#     Benchmarks of relation values at growing sizes. For each size n it
#     measures
#       parse   building a relation from its text (Relation {...} Id {...})
#       string  writing the text of a fresh copy of that relation
#       choose  1000 lookups by identifier (relation choose $r Id $k)
#     and prints the best of a few runs, in milliseconds, with the growth
#     from one size to the next (ten times as many tuples). A ratio near 10
#     is linear growth, near 100 quadratic; for choose, whose work does not
#     depend on n, a ratio near 1 is expected. Figures are printed only;
#     nothing is checked.
#
#     Usage: tclsh bench/all.tcl ?-sizes {1000 10000 100000}? ?-runs 3?

namespace import ::quz::*

set sizes {1000 10000 100000}
set runs 3
set lookups 1000
foreach {option value} $argv {
    switch -- $option {
        -sizes   { set sizes $value }
        -runs    { set runs $value }
        -lookups { set lookups $value }
        default  { puts stderr "usage: tclsh bench/all.tcl ?-sizes list? ?-runs n? ?-lookups n?"; exit 2 }
    }
}

# The text of a relation of n tuples: Id 0 .. n-1 in a shuffled-looking
# order, a name and a score.
proc relationText {n} {
    set step [expr {$n % 7919 == 0 ? 1 : 7919}]
    set body {}
    for {set i 0} {$i < $n} {incr i} {
        set id [expr {($i * $step) % $n}]
        lappend body [list Id $id Name "member $id" Score [expr {$id * 0.25}]]
    }
    return [list Relation {Id int Name string Score double} Id $body]
}

# A string object with the same characters and no internal form, so that
# converting it really parses the text.
proc freshString {text} {
    return [string range " $text" 1 end]
}

# Microseconds taken by one evaluation of script in the caller's scope.
proc elapsed {script} {
    set start [clock microseconds]
    uplevel 1 $script
    return [expr {[clock microseconds] - $start}]
}

proc best {list} {
    return [tcl::mathfunc::min {*}$list]
}

set results [dict create]
foreach n $sizes {
    if {$n < 1} { continue }
    set text [relationText $n]
    set keys {}
    for {set k 0} {$k < $lookups} {incr k} {
        lappend keys [expr {($k * 104729) % $n}]
    }
    set parse {}; set str {}; set choose {}
    for {set run 0} {$run < $runs} {incr run} {
        set src [freshString $text]
        lappend parse [elapsed { relation cardinality $src }]
        if {[relation cardinality $src] != $n} {
            error "relation of $n tuples read back with [relation cardinality $src]"
        }

        # rename without pairs is a full copy with no string form yet.
        set copy [relation rename $src]
        lappend str [elapsed { string length $copy }]

        set found 0
        lappend choose [elapsed {
            foreach k $keys {
                incr found [relation cardinality [relation choose $src Id $k]]
            }
        }]
        if {$found != $lookups} {
            error "only $found of $lookups lookups found their tuple"
        }
        unset src copy
    }
    dict set results $n parse [best $parse]
    dict set results $n string [best $str]
    dict set results $n choose [best $choose]
    dict set results $n chars [string length $text]
}

puts "quz [package present quz] relation benchmarks, Tcl [info patchlevel]"
puts "best of $runs runs; times in milliseconds; choose is $lookups lookups;"
puts "ratio = time(n) / time(previous n)"
puts ""
puts [format "%-9s %9s | %9s %6s | %9s %6s | %9s %6s" \
        tuples chars parse ratio string ratio choose ratio]
puts [string repeat - 80]
set previous {}
foreach n [dict keys $results] {
    set line [format "%-9d %9d" $n [dict get $results $n chars]]
    foreach what {parse string choose} {
        set t [dict get $results $n $what]
        if {$previous ne "" && [dict get $results $previous $what] > 0} {
            set ratio [format "%.1f" [expr {double($t) / [dict get $results $previous $what]}]]
        } else {
            set ratio -
        }
        append line [format " | %9.2f %6s" [expr {$t / 1000.0}] $ratio]
    }
    puts $line
    set previous $n
}
puts ""
puts "per tuple (microseconds):"
foreach n [dict keys $results] {
    puts [format "  %-9d parse %6.2f   string %6.2f" $n \
            [expr {double([dict get $results $n parse]) / $n}] \
            [expr {double([dict get $results $n string]) / $n}]]
}
puts [format "per lookup (microseconds): %s" [join [lmap n [dict keys $results] {
    format "%d: %.2f" $n [expr {double([dict get $results $n choose]) / $lookups}]
}] ", "]]

source [file join [file dirname [info script]] computed.tcl]
source [file join [file dirname [info script]] algebra.tcl]
source [file join [file dirname [info script]] relvar.tcl]
