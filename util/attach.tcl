# attach.tcl --
#
#     Durable relvars: the interpreter's relvars attached to a database (a
#     SQLite file, or an open TDBC connection), which then holds what they
#     hold after every commit. Attaching writes the relvars to an empty
#     database in the format of save (with no foreign keys: the relvars'
#     constraints are checked where they live), or reads a database that
#     holds relvars; from then on the relvar hook writes every outermost
#     commit, in one database transaction, before the committing command
#     returns, and relvar and constraint creation and deletion before they
#     take effect. The hook turns a commit into SQL for the relvars given
#     their places (rows inserted, deleted and updated by their first
#     identifier's columns, each inserted row with the next order key).
#     On a SQLite file it runs the statements itself, through SQLite's C
#     library on the connection of the binding behind the TDBC connection
#     (a small transaction then costs what SQLite's own work does; through
#     TDBC it costs three times as much); here they run through TDBC, and
#     on SQLite when a commit also deleted constraints, whose descriptions
#     are kept here.
#
#     An attachment holds its database alone: a SQLite file in exclusive
#     locking mode (which also keeps other processes from reading it, so the
#     holder's process id stands in a file beside it), PostgreSQL through an
#     advisory lock (the holder's process id in the table quz_holder).

namespace eval ::quz::util {
    variable attachOptions {-relvars * -durability normal -progress {} -every 10000}
    # The attachment, empty when there is none: a dict of the target, the
    # pattern of the relvars, the durability, the state (attaching,
    # attached or broken), the TDBC connection db and whether it was opened
    # here (owned), the SQLite handle behind it (sqlite, or empty), the
    # file naming the holder (holder, or empty) and whether an advisory lock
    # is held (locked).
    variable attachment {}
    # Each attached relvar's place: a dict of its table ("" for a relvar of
    # no attributes), its columns (a dict of its attributes, in the order
    # of the relvar's heading, and their columns), their kinds (as
    # SqliteExec takes them), the positions of the first identifier's
    # attributes, the order key of the next row when it was attached (the
    # hook counts them from there) and the rows that one INSERT through
    # TDBC takes.
    variable places
    array set places {}
    # The descriptions of the constraints written, by name.
    variable attachedConstraints
    array set attachedConstraints {}
    # SQL texts made for places, by relvar, kind and shape.
    variable placeSql
    array set placeSql {}
    # Prepared TDBC statements, by SQL text.
    variable attachStatements {}
    # Each durability: SQLite's synchronous setting, PostgreSQL's
    # synchronous_commit.
    variable durabilities {full {FULL on} normal {NORMAL on} off {OFF off}}
    # The key of the advisory lock: "quz" in ASCII.
    variable advisoryKey 7501178
}

proc ::quz::util::attach {target args} {
    variable attachOptions
    variable attachment
    variable durabilities
    variable places
    set options [Options $attachOptions $args]
    CheckEvery attach [dict get $options -every]
    set durability [dict get $options -durability]
    if {![dict exists $durabilities $durability]} {
        Fail attach BAD_OPTION "-durability must be full, normal or off" $durability
    }
    if {$attachment ne ""} {
        Fail attach ALREADY_ATTACHED "the relvars are attached already" [dict get $attachment target]
    }
    # The relvars that attaching makes and fills are the database's own.
    if {[catch {::quz::util::RelvarHook ::quz::util::IgnoreRelvarEvent}]} {
        Fail attach IN_TRANSACTION "can't attach inside a relvar transaction" $target
    }
    set attachment [dict create target $target pattern [dict get $options -relvars] durability $durability \
        state attaching db "" owned 0 sqlite "" holder "" locked 0]
    if {[dict get $options -progress] ne ""} {
        dict set options -progress [list ::quz::util::UnchangingProgress [dict get $options -progress]]
    }
    try {
        lassign [Connect attach $target] db owned
        dict set attachment db $db
        dict set attachment owned $owned
        Hold $db $durability
        set names [AttachRelvars $db $options]
    } on error {message options} {
        Release
        return -options $options $message
    }
    dict set attachment state attached
    foreach name [array names places] {
        HookPlace $name
    }
    ::quz::util::RelvarHook -sqlite [dict get $attachment sqlite] $target
    ::quz::util::RelvarHook ::quz::util::OnRelvarEvent
    return $names
}

# ::quz::util::UnchangingProgress --
#     Calls an attach's -progress command at global level with no relvar
#     or constraint change allowed: what it changed could be in memory and
#     not in the database.
proc ::quz::util::UnchangingProgress {command done total} {
    ::quz::util::RelvarHook -guard [list uplevel #0 [list {*}$command $done $total]]
}

proc ::quz::util::detach {} {
    variable attachment
    if {$attachment eq ""} {
        Fail detach NOT_ATTACHED "the relvars are not attached" ""
    }
    if {[catch {::quz::util::RelvarHook {}}]} {
        Fail detach IN_TRANSACTION "can't detach inside a relvar transaction" [dict get $attachment target]
    }
    Release
}

# ::quz::util::attachment --
#     The attachment's description, or with -batch a script run as one
#     relvar eval in the caller's frame.
proc ::quz::util::attachment {args} {
    variable attachment
    if {[llength $args] == 2 && [lindex $args 0] eq "-batch"} {
        catch {uplevel 1 [list ::quz::relvar eval [lindex $args 1]]} result options
        dict incr options -level
        return -options $options $result
    }
    if {$args ne ""} {
        return -code error -errorcode {TCL WRONGARGS} "wrong # args: should be \"quz::util::attachment ?-batch script?\""
    }
    if {$attachment eq ""} {
        return ""
    }
    dict create target [dict get $attachment target] relvars [AttachedRelvars] \
        pattern [dict get $attachment pattern] durability [dict get $attachment durability] \
        state [expr {[::quz::util::RelvarHook -broken] ? "broken" : [dict get $attachment state]}]
}

proc ::quz::util::AttachedRelvars {} {
    variable places
    lsort [array names places]
}

# --- holding ------------------------------------------------------------------

# ::quz::util::Hold --
#     Takes the database for the attachment alone and sets its durability;
#     fails with DATABASE_HELD when another holds it. A SQLite database
#     goes to WAL mode and exclusive locking; its first write, of the
#     holder's row, takes the lock.
proc ::quz::util::Hold {db durability} {
    variable attachment
    variable durabilities
    lassign [dict get $durabilities $durability] synchronous synchronousCommit
    if {[IsPostgres $db]} {
        if {![TakeAdvisoryLock $db]} {
            FailHeld attach [PostgresHolder $db]
        }
        dict set attachment locked 1
        Execute attach $db "SET synchronous_commit TO $synchronousCommit"
    } else {
        set handle [info object namespace $db]::db
        # Rows go through the C library when the binding is there to
        # lend its connection (and refused when it is not the one that
        # SqliteExec may use); through TDBC otherwise.
        if {[info commands $handle] ne "" && ![catch {::quz::util::SqliteExec $handle {SELECT 1} {} {}}]} {
            dict set attachment sqlite $handle
        }
        HeldWhenLocked $db {
            Execute attach $db "PRAGMA locking_mode = EXCLUSIVE"
            Execute attach $db "PRAGMA journal_mode = WAL"
            Execute attach $db "PRAGMA synchronous = $synchronous"
        }
    }
    HeldWhenLocked $db {
        DatabaseTransaction attach $db {
            Execute attach $db {CREATE TABLE IF NOT EXISTS quz_holder (pid INTEGER)}
            Execute attach $db {DELETE FROM quz_holder}
            Execute attach $db {INSERT INTO quz_holder VALUES (:pid)} [dict create pid [pid]]
        }
    }
    if {![IsPostgres $db]} {
        set holder [SqliteFile $db]-holder
        WriteText $holder [pid]
        dict set attachment holder $holder
    }
}

# ::quz::util::HeldWhenLocked --
#     Runs a script in the caller's frame; a SQLite database that another
#     connection has locked fails it with DATABASE_HELD.
proc ::quz::util::HeldWhenLocked {db script} {
    try {
        uplevel 1 $script
    } on error {message options} {
        if {![IsPostgres $db] && [string match "*database is locked*" $message]} {
            FailHeld attach [SqliteHolder $db]
        }
        return -options $options $message
    }
}

proc ::quz::util::FailHeld {command pid} {
    return -code error -level 2 -errorcode [list QUZ util $command DATABASE_HELD $pid] \
        "the database is held by another process, \"$pid\""
}

proc ::quz::util::TakeAdvisoryLock {db} {
    variable advisoryKey
    set taken [lindex [Execute attach $db "SELECT pg_try_advisory_lock($advisoryKey)"] 0 0]
    string is true -strict $taken
}

# ::quz::util::PostgresHolder, ::quz::util::SqliteHolder --
#     The process id of a held database's holder, as it wrote it; unknown
#     when it wrote none.
proc ::quz::util::PostgresHolder {db} {
    if {![dict exists [$db tables] quz_holder]
            || [catch {RunSql $db {SELECT pid FROM quz_holder}} rows] || $rows eq ""} {
        return unknown
    }
    lindex $rows 0 0
}

proc ::quz::util::SqliteHolder {db} {
    if {[catch {ReadText [SqliteFile $db]-holder} pid] || ![string is entier -strict [string trim $pid]]} {
        return unknown
    }
    string trim $pid
}

# ::quz::util::SqliteFile --
#     The file of a SQLite connection's main database.
proc ::quz::util::SqliteFile {db} {
    foreach row [RunSql $db {PRAGMA database_list}] {
        if {[lindex $row 1] eq "main"} {
            return [lindex $row 2]
        }
    }
}

# ::quz::util::CheckNotHeld --
#     A save or load fails with DATABASE_HELD on a database that an
#     attachment holds: this interpreter's, or another's (PostgreSQL: its
#     advisory lock is taken; SQLite: see Connect).
proc ::quz::util::CheckNotHeld {command db target} {
    variable attachment
    variable advisoryKey
    if {$attachment ne "" && [dict get $attachment state] ne "attaching"
            && $target in [list [dict get $attachment target] [dict get $attachment db]]} {
        FailHeld $command [pid]
    }
    if {[IsPostgres $db]} {
        if {![TakeAdvisoryLock $db]} {
            FailHeld $command [PostgresHolder $db]
        }
        RunSql $db "SELECT pg_advisory_unlock($advisoryKey)"
    }
}

# ::quz::util::Release --
#     Ends the attachment, or what was made of it: the hook, the lock, the
#     holder's file, the connection when it was opened here.
proc ::quz::util::Release {} {
    variable attachment
    variable places
    variable attachedConstraints
    variable placeSql
    variable attachStatements
    variable advisoryKey
    ::quz::util::RelvarHook {}
    ::quz::util::RelvarHook -reset
    set db [dict get $attachment db]
    foreach statement [dict values $attachStatements] {
        catch {$statement close}
    }
    if {[dict get $attachment holder] ne ""} {
        catch {file delete [dict get $attachment holder]}
    }
    if {$db ne ""} {
        if {[dict get $attachment owned]} {
            catch {$db close}
        } elseif {[dict get $attachment locked]} {
            catch {RunSql $db "SELECT pg_advisory_unlock($advisoryKey)"}
        } elseif {![IsPostgres $db]} {
            # Exclusive locking keeps the lock until the next access.
            catch {
                RunSql $db {PRAGMA locking_mode = NORMAL}
                RunSql $db {SELECT count(*) FROM sqlite_master}
            }
        }
    }
    set attachment {}
    set attachStatements {}
    array unset places
    array unset attachedConstraints
    array unset placeSql
}

# --- attaching ----------------------------------------------------------------

# ::quz::util::AttachRelvars --
#     Brings the relvars and the database together: the relvars that the
#     database holds are created or filled (an existing one must have an
#     equal heading and no tuples), then, when the database lacks any of
#     the attached relvars or constraints, or its tables lack the order
#     column, it is written anew. Gives the attached relvars' names.
proc ::quz::util::AttachRelvars {db options} {
    variable attachment
    set tables [DatabaseStep attach {$db tables}]
    set present [::quz::relvar names [dict get $attachment pattern]]
    foreach name $present {
        CheckKeptName attach $name
    }
    if {![dict exists $tables quz_relvars]} {
        set relvars [lsort $present]
        WriteAttached $db $relvars [Constraints attach $relvars] $options
        return $relvars
    }
    set save [ReadSave attach $db $tables ::quz::util::CheckAttachNames]
    set create {}
    dict for {name heading} [dict get $save headings] {
        if {$name in [::quz::relvar names]} {
            CheckFillable $name $heading
        } else {
            lappend create $name $heading
        }
    }
    set saved [dict keys [dict get $save headings]]
    set relvars [lsort -unique [concat $saved $present]]
    set definitions [NewConstraints [dict get $save definitions]]
    Rebuild $create $definitions [list ::quz::util::FillAttached $db $save $relvars $options]
    # Traces ran while the relvars were filled, and what they changed is
    # in memory alone: the database is written anew from memory.
    if {[Traced $relvars]} {
        WriteAttached $db $relvars [Constraints attach $relvars] $options
    }
    return $relvars
}

# ::quz::util::Traced --
#     Whether any of the relvars has variable traces, or there are eval
#     traces.
proc ::quz::util::Traced {relvars} {
    if {[::quz::relvar trace info eval] ne ""} {
        return 1
    }
    foreach name $relvars {
        if {[::quz::relvar trace info variable $name] ne ""} {
            return 1
        }
    }
    return 0
}

# ::quz::util::FillAttached --
#     Inside the attach's relvar eval: fills the saved relvars, then writes
#     the database anew or takes its places as they are.
proc ::quz::util::FillAttached {db save relvars options} {
    FillRelvars attach $db [dict get $save places] $options
    set definitions [Constraints attach $relvars]
    set complete [expr {[llength $relvars] == [dict size [dict get $save headings]]
        && [lsort $definitions] eq [lsort [dict get $save definitions]]}]
    foreach place [dict get $save places] {
        lassign $place name table columns ordered heading
        if {$table ne "" && !$ordered} {
            set complete 0
        }
        dict set mappings $name [Pairs [dict keys [lindex $heading 1]] $columns]
        dict set tablesOf $name $table
    }
    if {!$complete} {
        WriteAttached $db $relvars $definitions $options
        return
    }
    foreach name $relvars {
        MakePlace $db $name [dict get $tablesOf $name] [dict get $mappings $name]
    }
    RememberConstraints $definitions
}

# ::quz::util::WriteAttached --
#     Writes the relvars and constraints as the database's whole content
#     and takes their places.
proc ::quz::util::WriteAttached {db relvars definitions options} {
    variable placeSql
    array unset placeSql
    set layout [SqlLayout $relvars]
    SaveTo $relvars $layout $definitions [dict merge {-relvars {}} $options] $db 0
    foreach name $relvars {
        MakePlace $db $name [dict get $layout $name table] [dict get $layout $name columns]
    }
    RememberConstraints $definitions
}

# ::quz::util::CheckAttachNames --
#     The names of saved relvars: names that save may write, and, of those
#     that are no relvar, of no variable yet.
proc ::quz::util::CheckAttachNames {names} {
    set relvars [::quz::relvar names]
    CheckNewNames attach [lmap name $names {expr {$name in $relvars ? [continue] : $name}}]
    foreach name $names {
        CheckKeptName attach $name
    }
}

# ::quz::util::CheckFillable --
#     An existing relvar that a saved one is to fill: of an equal heading
#     (the relvar commands refuse to combine others), and empty.
proc ::quz::util::CheckFillable {name heading} {
    set value [::quz::relvar set $name]
    if {[catch {::quz::relation union $value [::quz::relation create {*}[lrange $heading 1 2]]}]} {
        Fail attach HEADING_NOT_EQUAL "the relvar's heading is not the saved one" $name
    }
    if {[::quz::relation cardinality $value] > 0} {
        Fail attach RELVAR_NOT_EMPTY "the relvar holds tuples and the database holds it too" $name
    }
}

# ::quz::util::NewConstraints --
#     The saved constraints that do not exist yet; one that exists must be
#     the one saved.
proc ::quz::util::NewConstraints {definitions} {
    set existing [::quz::relvar constraint names]
    lmap definition $definitions {
        set name [dict get [ConstraintArguments $definition] name]
        if {$name ni $existing} {
            set definition
        } elseif {[::quz::relvar constraint info $name] ne $definition} {
            Fail attach CONSTRAINT_NOT_EQUAL "the constraint is not the saved one" $name
        } else {
            continue
        }
    }
}

proc ::quz::util::RememberConstraints {definitions} {
    variable attachedConstraints
    foreach definition $definitions {
        set attachedConstraints([dict get [ConstraintArguments $definition] name]) $definition
    }
}

# ::quz::util::MakePlace --
#     The place of an attached relvar, from its table and the columns of
#     its attributes (a dict), with the order key after the last row's.
proc ::quz::util::MakePlace {db name table columns} {
    variable places
    variable orderColumn
    set next 1
    if {$table ne ""} {
        set last [lindex [Execute attach $db "SELECT max([Quote $orderColumn]) FROM [Quote $table]"] 0 0]
        if {$last ne ""} {
            set next [expr {$last + 1}]
        }
    }
    set places($name) [Place [::quz::relvar set $name] $table $columns $next]
}

# ::quz::util::Place --
#     The place of a relvar of the heading of a value (see places), with
#     the rows that one INSERT through TDBC takes: 999 bound values is the
#     smallest limit of the databases in use.
proc ::quz::util::Place {value table columns next} {
    lassign [::quz::relation heading $value] - attrs ids
    set names [dict keys $attrs]
    dict create table $table columns [concat {*}[lmap attr $names {list $attr [dict get $columns $attr]}]] \
        kinds [join [lmap {- type} $attrs {expr {$type eq "int" ? "i" : $type eq "double" ? "d" : "t"}}] ""] \
        ids [lmap attr [lindex $ids 0] {lsearch -exact $names $attr}] next $next \
        batch [expr {max(1, min(100, 999 / ([llength $names] + 1)))}]
}

# ::quz::util::HookPlace --
#     Gives a relvar's place to the hook, which writes its commits.
proc ::quz::util::HookPlace {name} {
    variable places
    variable orderColumn
    set place $places($name)
    set table [dict get $place table]
    ::quz::util::RelvarHook -place $name [expr {$table eq "" ? "" : [Quote $table]}] [Quote $orderColumn] \
        [lmap column [dict values [dict get $place columns]] {Quote $column}] [dict get $place kinds] \
        [dict get $place ids] [dict get $place next]
}

# --- the hook -----------------------------------------------------------------

# ::quz::util::OnRelvarEvent --
#     The relvar hook while attached (see RelvarHook): each event by the
#     command that writes it. A commit to a SQLite file is written by the
#     hook itself, unless it deleted constraints.
namespace eval ::quz::util::OnRelvarEvent {
    namespace ensemble create -command ::quz::util::OnRelvarEvent -map {
        commit           ::quz::util::WriteCommit
        rollback         ::quz::util::WriteCommit
        create           ::quz::util::WriteCreate
        unset            ::quz::util::WriteUnset
        constraint       ::quz::util::WriteConstraint
        deleteconstraint ::quz::util::WriteConstraintDeletion
    }
}

proc ::quz::util::IgnoreRelvarEvent {args} {}

proc ::quz::util::WriteConstraintDeletion {name} {
    WriteCommit {} [list $name]
}

# ::quz::util::Usable --
#     Fails with BROKEN when a write's outcome was unknown: the database
#     may hold what memory does not.
proc ::quz::util::Usable {} {
    variable attachment
    if {[::quz::util::RelvarHook -broken]} {
        Fail attachment BROKEN "the attachment is broken: detach and attach again" [dict get $attachment target]
    }
}

# ::quz::util::WriteCommit --
#     Writes the operations of a commit (see RelvarHook) and the deletion
#     of the attached constraints among those deleted.
proc ::quz::util::WriteCommit {operations deleted} {
    variable attachedConstraints
    set gone {}
    foreach name $deleted {
        if {[info exists attachedConstraints($name)]} {
            lappend operations sql {DELETE FROM quz_constraints WHERE definition = :p1} t \
                [list [list $attachedConstraints($name)]]
            lappend gone $name
        }
    }
    if {![llength $operations]} {
        return
    }
    WriteOperations $operations
    foreach name $gone {
        unset attachedConstraints($name)
    }
}

# ::quz::util::WriteOperations --
#     Runs operations as one database transaction; one of one row alone is
#     a transaction of its own. A failing write rolls the transaction back
#     and fails with DATABASE_ERROR. A failing commit leaves the outcome
#     unknown (so does a lone statement failing on the way to the disk or
#     the server): the attachment is broken, and the failure is
#     OUTCOME_UNKNOWN.
proc ::quz::util::WriteOperations {operations} {
    variable attachment
    Usable
    set db [dict get $attachment db]
    set sqlite [dict get $attachment sqlite]
    lassign $operations kind - insertRows sqlRows
    if {[llength $operations] == 4 && [llength [if {$kind eq "insert"} {set insertRows} {set sqlRows}]] == 1} {
        if {[catch {RunOperation $sqlite $db {*}$operations} message options]} {
            if {[OutcomeKnown $sqlite $options]} {
                AttachmentFailed DATABASE_ERROR "the database failed" $message $options
            }
            Broken $message $options
        }
        return
    }
    if {[catch {DatabaseControl $sqlite $db BEGIN begintransaction} message options]} {
        AttachmentFailed DATABASE_ERROR "the database failed" $message $options
    }
    if {[catch {
        foreach {kind a b c} $operations {
            RunOperation $sqlite $db $kind $a $b $c
        }
    } message options]} {
        catch {DatabaseControl $sqlite $db ROLLBACK rollback}
        AttachmentFailed DATABASE_ERROR "the database failed" $message $options
    }
    if {[catch {DatabaseControl $sqlite $db COMMIT commit} message options]} {
        catch {DatabaseControl $sqlite $db ROLLBACK rollback}
        Broken $message $options
    }
}

proc ::quz::util::DatabaseControl {sqlite db sql method} {
    if {$sqlite ne ""} {
        $sqlite eval $sql
    } else {
        $db $method
    }
}

proc ::quz::util::Broken {message options} {
    ::quz::util::RelvarHook -broken 1
    AttachmentFailed OUTCOME_UNKNOWN "the database may or may not have committed; the attachment is broken" \
        $message $options
}

# ::quz::util::OutcomeKnown --
#     Whether a statement that failed on its own surely changed nothing:
#     SQLite's errors other than those of the file (by their result codes:
#     IOERR, CORRUPT, FULL, CANTOPEN, PROTOCOL, NOTADB); TDBC's errors of
#     the data, the constraints and the SQL (SQLSTATE classes 22, 23, 42),
#     which the server gives before anything is written.
proc ::quz::util::OutcomeKnown {sqlite options} {
    set code [dict get $options -errorcode]
    if {$sqlite ne ""} {
        return [expr {[lindex $code 0] eq "SQLITE" && ([lindex $code 1] & 0xff) ni {10 11 13 14 15 26}}]
    }
    expr {[lindex $code 0] eq "TDBC" && [string range [lindex $code 2] 0 1] in {22 23 42}}
}

proc ::quz::util::AttachmentFailed {symbol text message options} {
    set code [dict get $options -errorcode]
    if {[string match {QUZ util *} $code]} {
        return -code error -level 2 -options $options $message
    }
    return -code error -level 2 -errorcode [list QUZ util attachment $symbol $code] "$text, \"$message\""
}

# ::quz::util::RunOperation --
#     Runs one operation (see RelvarHook): on SQLite through SqliteExec,
#     one statement per row; through TDBC as prepared statements,
#     insertions as many rows to a statement as the databases' limit of
#     parameters lets (a TDBC execution costs far more than a row).
proc ::quz::util::RunOperation {sqlite db kind a b c} {
    variable places
    variable placeSql
    if {$kind eq "sql"} {
        if {$sqlite ne ""} {
            ::quz::util::SqliteExec $sqlite $a $b $c
        } else {
            TdbcRows $db $a $b $c
        }
        return
    }
    set place $places($a)
    if {$sqlite ne ""} {
        if {![info exists placeSql($a,1)]} {
            set placeSql($a,1) [InsertSql $place 1]
        }
        ::quz::util::SqliteExec $sqlite $placeSql($a,1) [dict get $place kinds] $b $c
        return
    }
    set batch [dict get $place batch]
    set kinds [split [dict get $place kinds] ""]
    for {set first 0} {$first < [llength $b]} {incr first $batch} {
        set chunk [lrange $b $first [expr {$first + $batch - 1}]]
        set size [llength $chunk]
        if {![info exists placeSql($a,$size)]} {
            set placeSql($a,$size) [InsertSql $place $size]
        }
        set params {}
        set row 0
        foreach values $chunk {
            set column 0
            foreach value $values kind $kinds {
                if {$kind eq "t" || $value ne ""} {
                    lappend params v${row}_$column $value
                }
                incr column
            }
            lappend params v${row}_o [expr {$c + $first + $row}]
            incr row
        }
        TdbcExecute $db $placeSql($a,$size) $params
    }
}

# ::quz::util::TdbcRows --
#     Runs a statement through TDBC once per row, its parameters :p1 ...
#     from the row's values, empty numbers as NULL.
proc ::quz::util::TdbcRows {db sql kinds rows} {
    set kinds [split $kinds ""]
    foreach values $rows {
        set params {}
        set number 0
        foreach value $values kind $kinds {
            incr number
            if {$kind eq "t" || $value ne ""} {
                lappend params p$number $value
            }
        }
        TdbcExecute $db $sql $params
    }
}

# ::quz::util::TdbcExecute --
#     Runs a statement through TDBC with its parameters (a name-value list;
#     a parameter left out is NULL), prepared once.
proc ::quz::util::TdbcExecute {db sql params} {
    variable attachStatements
    if {![dict exists $attachStatements $sql]} {
        dict set attachStatements $sql [$db prepare $sql]
    }
    [[dict get $attachStatements $sql] execute $params] close
}

# ::quz::util::WriteCreate --
#     A relvar about to be created (value: an empty relation of its
#     heading) that the pattern takes in gets its table first. A relvar
#     that exists already is one whose unset was refused after its table
#     went: it gets it back with its rows.
proc ::quz::util::WriteCreate {name value} {
    variable attachment
    variable places
    variable packageTables
    variable orderColumn
    if {![string match [dict get $attachment pattern] $name] && ![info exists places($name)]} {
        return
    }
    CheckKeptName attachment $name
    set db [dict get $attachment db]
    set exists [expr {$name in [::quz::relvar names]}]
    if {$exists} {
        set value [::quz::relvar set $name]
    }
    set attrs [dict keys [lindex [::quz::relation heading $value] 1]]
    set taken [concat $packageTables [dict keys [$db tables]]]
    set table [expr {$attrs eq "" ? "" : [lindex [SqlNames [list [string range $name 2 end]] $taken] 0]}]
    set columns [Pairs $attrs [SqlNames $attrs [list $orderColumn]]]
    set operations [list sql {INSERT INTO quz_relvars VALUES (:p1, :p2, :p3, :p4, :p5)} tttii \
        [list [list $name $table [lrange [::quz::relation heading $value] 0 2] \
            [::quz::relation cardinality $value] [NextPosition quz_relvars]]]]
    set column 0
    set rows [lmap {attribute columnname} $columns {list $name $attribute $columnname [incr column]}]
    if {$rows ne ""} {
        lappend operations sql {INSERT INTO quz_columns VALUES (:p1, :p2, :p3, :p4)} ttti $rows
    }
    set places($name) [Place $value $table $columns 1]
    try {
        HookPlace $name
        if {$table ne ""} {
            lappend operations sql "CREATE TABLE [Quote $table] ([TableDefinition $db $columns $value {}])" {} {{}}
            if {$exists} {
                set rows [::quz::util::RelvarHook -rows $name]
                lappend operations insert $name $rows 1
                dict set places($name) next [expr {[llength $rows] + 1}]
            }
        }
        WriteOperations $operations
        HookPlace $name
    } on error {message options} {
        unset places($name)
        ::quz::util::RelvarHook -unplace $name
        return -options $options $message
    }
}

# ::quz::util::NextPosition --
#     The position after the last in one of the package's tables.
proc ::quz::util::NextPosition {table} {
    variable attachment
    lindex [Execute attachment [dict get $attachment db] "SELECT coalesce(max(position), 0) + 1 FROM $table"] 0 0
}

# ::quz::util::WriteUnset --
#     An attached relvar about to be unset loses its table first.
proc ::quz::util::WriteUnset {name} {
    variable places
    variable placeSql
    if {![info exists places($name)]} {
        return
    }
    set operations {}
    set table [dict get $places($name) table]
    if {$table ne ""} {
        lappend operations sql "DROP TABLE [Quote $table]" {} {{}}
    }
    lappend operations sql {DELETE FROM quz_relvars WHERE name = :p1} t [list [list $name]] \
        sql {DELETE FROM quz_columns WHERE name = :p1} t [list [list $name]]
    WriteOperations $operations
    unset places($name)
    ::quz::util::RelvarHook -unplace $name
    array unset placeSql [string map {* \\* ? \\? [ \\[ ] \\] \\ \\\\} $name],*
}

# ::quz::util::WriteConstraint --
#     A constraint about to be kept that names attached relvars is written
#     first; it must name attached relvars only, or the database could not
#     bring it back.
proc ::quz::util::WriteConstraint {name} {
    variable places
    variable attachedConstraints
    set definition [::quz::relvar constraint info $name]
    set named [ConstraintRelvars $definition]
    set outside [lmap relvar $named {expr {[info exists places($relvar)] ? [continue] : $relvar}}]
    if {[llength $outside] == [llength $named]} {
        return
    }
    if {$outside ne ""} {
        Fail attachment CONSTRAINT_OUTSIDE "constraint $name also names a relvar that is not attached" \
            [lindex $outside 0]
    }
    WriteOperations [list sql {INSERT INTO quz_constraints VALUES (:p1, :p2)} ti \
        [list [list $definition [NextPosition quz_constraints]]]]
    set attachedConstraints($name) $definition
}
