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
#     take effect. A commit is written from its records (see the hook):
#     rows inserted, deleted and updated by their first identifier's
#     columns, each inserted row with the next order key.
#
#     An attachment holds its database alone: a SQLite file in exclusive
#     locking mode (which also keeps other processes from reading it, so the
#     holder's process id stands in a file beside it), PostgreSQL through an
#     advisory lock (the holder's process id in the table quz_holder).
#
#     A SQLite file is written through SQLite's Tcl binding behind the TDBC
#     connection, which costs a small transaction a third of what TDBC does.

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
    # attributes, the next order key and the rows that one INSERT through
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
    ::quz::util::RelvarHook ::quz::util::OnRelvarEvent
    return $names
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
        state [dict get $attachment state]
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
    return $relvars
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
#     its columns quoted, its kinds as a list too, and the rows that one
#     INSERT takes: 999 bound values is the smallest limit of the
#     databases in use.
proc ::quz::util::Place {value table columns next} {
    lassign [::quz::relation heading $value] - attrs ids
    set names [dict keys $attrs]
    set kinds [lmap {- type} $attrs {expr {$type eq "int" ? "i" : $type eq "double" ? "d" : "t"}}]
    set columns [concat {*}[lmap attr $names {list $attr [dict get $columns $attr]}]]
    dict create table $table columns $columns quoted [lmap column [dict values $columns] {Quote $column}] \
        kinds [join $kinds ""] kindList $kinds ids [lmap attr [lindex $ids 0] {lsearch -exact $names $attr}] \
        next $next batch [expr {max(1, min(100, 999 / ([llength $names] + 1)))}]
}

# --- the hook -----------------------------------------------------------------

# ::quz::util::OnRelvarEvent --
#     The relvar hook while attached (see RelvarHook): each event by the
#     command that writes it.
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
    WriteCommit [list deleteconstraint {} $name {}]
}

# ::quz::util::Usable --
#     Fails with BROKEN when a write's outcome was unknown: the database
#     may hold what memory does not.
proc ::quz::util::Usable {} {
    variable attachment
    if {[dict get $attachment state] eq "broken"} {
        Fail attachment BROKEN "the attachment is broken: detach and attach again" [dict get $attachment target]
    }
}

# ::quz::util::WriteCommit --
#     Writes the records of a commit that concern the attachment (see
#     RelvarHook) as operations, and the cardinality of each changed relvar
#     of no attributes.
proc ::quz::util::WriteCommit {records} {
    variable places
    variable attachedConstraints
    set operations {}
    set counted {}
    set nexts {}
    set deleted {}
    foreach {kind name old new} $records {
        if {$kind eq "deleteconstraint"} {
            if {[info exists attachedConstraints($old)]} {
                lappend operations sql {DELETE FROM quz_constraints WHERE definition = :p1} t \
                    [list [list $attachedConstraints($old)]]
                lappend deleted $old
            }
            continue
        }
        if {![info exists places($name)]} {
            continue
        }
        if {[dict get $places($name) table] eq ""} {
            lappend counted $name
            continue
        }
        switch -- $kind {
            insert {
                lappend operations {*}[Insertion $name $old nexts]
            }
            delete {
                lassign [Key $name $old] shape kinds values
                lappend operations sql [DeleteSql $name $shape] $kinds [list $values]
            }
            update {
                lappend operations {*}[Update $name $old $new]
            }
            rewrite {
                lappend operations sql "DELETE FROM [Quote [dict get $places($name) table]]" {} {{}}
                dict set nexts $name 1
                lappend operations {*}[Insertion $name [BodyRows $name] nexts]
            }
        }
    }
    foreach name [lsort -unique $counted] {
        lappend operations sql {UPDATE quz_relvars SET cardinality = :p1 WHERE name = :p2} it \
            [list [list [::quz::relation cardinality [::quz::relvar set $name]] $name]]
    }
    if {![llength $operations]} {
        return
    }
    WriteOperations $operations
    dict for {name next} $nexts {
        dict set places($name) next $next
    }
    foreach name $deleted {
        unset attachedConstraints($name)
    }
}

# Operations: a flat list of groups of four, one of
#     insert name rows firstKey   rows into the relvar's table, their order
#                                 keys from firstKey on
#     sql text kinds rows         a statement run once per row, its
#                                 parameters :p1 ... bound from the row's
#                                 values by their kinds (see SqliteExec)

# ::quz::util::Insertion --
#     The operation of rows inserted into a relvar's table, with the next
#     order keys, counted in the dict of next keys held in the caller's
#     variable.
proc ::quz::util::Insertion {name rows nextsVar} {
    variable places
    upvar 1 $nextsVar nexts
    if {[dict exists $nexts $name]} {
        set first [dict get $nexts $name]
    } else {
        set first [dict get $places($name) next]
    }
    dict set nexts $name [expr {$first + [llength $rows]}]
    list insert $name $rows $first
}

# ::quz::util::Update --
#     The operation of a row updated: the columns whose values changed, of
#     the row found by its first identifier's old values.
proc ::quz::util::Update {name old new} {
    variable places
    variable placeSql
    set place $places($name)
    set kinds ""
    set values {}
    set mask ""
    foreach o $old n $new kind [dict get $place kindList] {
        if {$o ne $n} {
            append kinds $kind
            lappend values $n
            append mask 1
        } else {
            append mask 0
        }
    }
    if {$kinds eq ""} {
        return
    }
    lassign [Key $name $old] shape keyKinds keyValues
    if {![info exists placeSql($name,update,$mask,$shape)]} {
        set number 0
        set sets {}
        foreach changed [split $mask ""] column [dict get $place quoted] {
            if {$changed} {
                lappend sets "$column = :p[incr number]"
            }
        }
        set placeSql($name,update,$mask,$shape) \
            "UPDATE [Quote [dict get $place table]] SET [join $sets {, }] [KeyWhere $name $shape $number]"
    }
    list sql $placeSql($name,update,$mask,$shape) $kinds$keyKinds [list [concat $values $keyValues]]
}

# ::quz::util::Key --
#     How a row is found by its first identifier's values (of a row whose
#     values are given): the shape of the WHERE clause (for each value, v
#     when it is compared with a parameter, n when it is the empty value of
#     a numeric column, found as NULL), and the kinds and values of its
#     parameters.
proc ::quz::util::Key {name values} {
    variable places
    set place $places($name)
    set shape ""
    set kinds ""
    set keyValues {}
    set kindList [dict get $place kindList]
    foreach position [dict get $place ids] {
        set value [lindex $values $position]
        set kind [lindex $kindList $position]
        if {$kind ne "t" && $value eq ""} {
            append shape n
        } else {
            append shape v
            append kinds $kind
            lappend keyValues $value
        }
    }
    list $shape $kinds $keyValues
}

# ::quz::util::KeyWhere --
#     The WHERE clause of a key's shape, its parameters numbered after
#     the first given ones.
proc ::quz::util::KeyWhere {name shape before} {
    variable places
    set quoted [dict get $places($name) quoted]
    set terms [lmap position [dict get $places($name) ids] form [split $shape ""] {
        if {$form eq "n"} {
            string cat [lindex $quoted $position] " IS NULL"
        } else {
            string cat [lindex $quoted $position] " = :p[incr before]"
        }
    }]
    return "WHERE [join $terms { AND }]"
}

proc ::quz::util::DeleteSql {name shape} {
    variable placeSql
    variable places
    if {![info exists placeSql($name,delete,$shape)]} {
        set placeSql($name,delete,$shape) \
            "DELETE FROM [Quote [dict get $places($name) table]] [KeyWhere $name $shape 0]"
    }
    return $placeSql($name,delete,$shape)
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
    variable attachment
    dict set attachment state broken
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
#     Runs one operation: on SQLite through SqliteExec, one statement per
#     row; through TDBC as prepared statements, insertions as many rows to
#     a statement as the databases' limit of parameters lets (a TDBC
#     execution costs far more than a row).
proc ::quz::util::RunOperation {sqlite db kind a b c} {
    variable places
    variable placeSql
    if {$kind eq "insert"} {
        set place $places($a)
        if {$sqlite ne ""} {
            if {![info exists placeSql($a,insert)]} {
                set placeSql($a,insert) [InsertSql $place 1]
            }
            ::quz::util::SqliteExec $sqlite $placeSql($a,insert) [dict get $place kinds] $b $c
            return
        }
        set batch [dict get $place batch]
        for {set first 0} {$first < [llength $b]} {incr first $batch} {
            set chunk [lrange $b $first [expr {$first + $batch - 1}]]
            set size [llength $chunk]
            if {![info exists placeSql($a,insert,$size)]} {
                set placeSql($a,insert,$size) [InsertSql $place $size]
            }
            set params {}
            set row 0
            set kinds [split [dict get $place kinds] ""]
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
            TdbcExecute $db $placeSql($a,insert,$size) $params
        }
        return
    }
    if {$sqlite ne ""} {
        ::quz::util::SqliteExec $sqlite $a $b $c
        return
    }
    set kinds [split $b ""]
    foreach values $c {
        set params {}
        set number 0
        foreach value $values kind $kinds {
            incr number
            if {$kind eq "t" || $value ne ""} {
                lappend params p$number $value
            }
        }
        TdbcExecute $db $a $params
    }
}

# ::quz::util::BodyRows --
#     The values of a relvar's tuples, in its order, as the hook gives
#     them: NaN and every value of a text column as strings.
proc ::quz::util::BodyRows {name} {
    variable places
    set kinds [split [dict get $places($name) kinds] ""]
    lmap tuple [::quz::relation body [::quz::relvar set $name]] {
        # expr would refuse to give a NaN as its result.
        lmap {- value} $tuple kind $kinds {
            if {$kind ne "t" && $value ne "NaN"} {
                set value
            } else {
                format %s $value
            }
        }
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
        if {$table ne ""} {
            lappend operations sql "CREATE TABLE [Quote $table] ([TableDefinition $db $columns $value {}])" {} {{}}
            if {$exists} {
                set nexts {}
                lappend operations {*}[Insertion $name [BodyRows $name] nexts]
                dict set places($name) next [dict get $nexts $name]
            }
        }
        WriteOperations $operations
    } on error {message options} {
        unset places($name)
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
