# attachchild.tcl --
#
#     A process of the attachment tests, loading the package from the build
#     (QUZ_BUILD_DIR). `attachchild.tcl work target seed log` attaches to a
#     SQLite file, or to the PostgreSQL server of a connect script, and runs
#     the transactions of tests/host/attachwork.tcl until it is killed.
#     After transaction k returned (k 0: the state attached) it writes the
#     line "done k state k" over the content of the log file log.0 or
#     log.1 (by k's parity), so that a kill in the middle of writing one
#     leaves the other whole; a failure of the attachment is appended to
#     log.failed, and ends the process. `attachchild.tcl hold file`
#     attaches and writes "held" on its standard output, detaches when a
#     line "detach" comes on its standard input, and ends at its end.

set ::auto_path [linsert $::auto_path 0 $::env(QUZ_BUILD_DIR)]
package require quz::util
source [file join [file dirname [info script]] attachwork.tcl]

proc connect {target} {
    if {[string match "apply *" $target]} {
        return [eval $target]
    }
    return $target
}

lassign $argv mode target seed logFile
switch -- $mode {
    work {
        foreach parity {0 1} {
            set logs($parity) [open $logFile.$parity {WRONLY CREAT}]
            fconfigure $logs($parity) -buffering full -buffersize 1000000
        }
        quz::util::attach [connect $target]
        for {set k 0} {1} {incr k} {
            if {$k > 0} {
                set outcome [work::transaction $seed $k]
                if {[lindex $outcome 0] eq "QUZ" && [lindex $outcome 2] eq "attachment"} {
                    set failed [open $logFile.failed a]
                    puts $failed [list failed $k $outcome [work::state]]
                    close $failed
                    exit 1
                }
            }
            set log $logs([expr {$k % 2}])
            seek $log 0
            puts $log [list done $k [work::state] $k]
            flush $log
            chan truncate $log
        }
    }
    hold {
        quz::util::attach [connect $target]
        puts held
        flush stdout
        while {[gets stdin line] >= 0} {
            if {$line eq "detach"} {
                quz::util::detach
                puts detached
                flush stdout
            }
        }
    }
}
