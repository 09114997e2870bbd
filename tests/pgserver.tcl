# pgserver.tcl --
#
#     A throwaway PostgreSQL server for the tests: a new cluster in a
#     temporary directory, listening on the loopback address only, with a
#     password made up for this run. Run as root, the server runs as the
#     unprivileged user postgres (or nobody). Sourced by test files.
#
#     pg::start gives "" when the server runs, else why it could not start;
#     pg::connect opens a TDBC connection to it; pg::stop stops it and
#     removes the directory. pg::haltCommand is a command that stops the
#     server at once, as a crash would, keeping its data, and pg::restart
#     starts it again on the same data.

namespace eval pg {
    variable dir ""
    variable port ""
    variable password ""
    # The user that the server runs as, or "" for the tests' own.
    variable user ""
}

# The server's programs: on the path, or in Debian's versioned directory.
proc pg::program {name} {
    set found [auto_execok $name]
    if {$found eq ""} {
        set found [lindex [lsort -dictionary [glob -nocomplain /usr/lib/postgresql/*/bin/$name]] end]
    }
    return $found
}

# Runs a server program as the unprivileged user when the tests run as root.
proc pg::run {user args} {
    if {$user ne ""} {
        return [exec runuser -u $user -- {*}$args 2>@1]
    }
    return [exec {*}$args 2>@1]
}

proc pg::start {} {
    variable dir
    variable port
    variable password
    variable user
    if {[catch {package require tdbc::postgres} message]} {
        return "no TDBC driver for PostgreSQL: $message"
    }
    set initdb [program initdb]
    set pgctl [program pg_ctl]
    if {$initdb eq "" || $pgctl eq ""} {
        return "initdb and pg_ctl not found (Debian package postgresql)"
    }
    set user ""
    if {[exec id -u] == 0} {
        foreach candidate {postgres nobody} {
            if {![catch {exec id -u $candidate}]} {
                set user $candidate
                break
            }
        }
        if {$user eq ""} {
            return "running as root and no unprivileged user to run the server"
        }
    }
    set dir [file join [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}] quz-pg-[pid]-[clock clicks]]
    file mkdir $dir
    file attributes $dir -permissions 0700
    binary scan [read [set random [open /dev/urandom rb]] 16] H* password
    close $random
    set pwfile [file join $dir pw]
    set f [open $pwfile {WRONLY CREAT TRUNC} 0600]
    puts $f $password
    close $f
    if {$user ne ""} {
        exec chown -R $user $dir
    }
    set port [expr {20000 + [pid] % 20000}]
    set data [file join $dir data]
    if {[catch {
        run $user $initdb -D $data -U quz --pwfile=$pwfile --auth=scram-sha-256 -E UTF8 --no-locale
        restart
    } message]} {
        stop
        return "the server did not start: $message"
    }
    return ""
}

# A script that opens a TDBC connection to the server and gives its name,
# for this interpreter or another.
proc pg::connectScript {} {
    variable port
    variable password
    return [list apply {{port password} {
        package require tdbc::postgres
        tdbc::postgres::connection new -host 127.0.0.1 -port $port -user quz -password $password -database postgres
    }} $port $password]
}

proc pg::connect {} {
    eval [connectScript]
}

proc pg::haltCommand {} {
    variable dir
    variable user
    set command [list [program pg_ctl] -D [file join $dir data] -m immediate -w stop]
    if {$user ne ""} {
        set command [list runuser -u $user -- {*}$command]
    }
    return $command
}

# Starts the server on the cluster that pg::start made.
proc pg::restart {} {
    variable dir
    variable port
    variable user
    run $user [program pg_ctl] -D [file join $dir data] -l [file join $dir log] -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir" start
}

proc pg::stop {} {
    variable dir
    if {$dir eq ""} {
        return
    }
    set data [file join $dir data]
    if {[file exists [file join $data postmaster.pid]]} {
        set user [expr {[exec id -u] == 0 ? [file attributes $dir -owner] : ""}]
        catch {run $user [program pg_ctl] -D $data -m fast -w stop}
    }
    file delete -force $dir
    set dir ""
}
