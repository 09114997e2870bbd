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
    # of the relvar's heading, and their columns), whether each is numeric,
    # the positions of the first identifier's attributes and the next order
    # key.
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
        return -code [catch {uplevel 1 [list ::quz::relvar eval [lindex $args 1]]} result options] \
            -options [dict incr options -level] $result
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
        dict set attachment sqlite [expr {[info commands $handle] ne "" ? $handle : ""}]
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
#     the rows that one INSERT takes: 999 bound values is the smallest
#     limit of the databases in use.
proc ::quz::util::Place {value table columns next} {
    lassign [::quz::relation heading $value] - attrs ids
    set names [dict keys $attrs]
    dict create table $table columns [concat {*}[lmap attr $names {list $attr [dict get $columns $attr]}]] \
        numeric [lmap {- type} $attrs {expr {$type in {int double}}}] \
        ids [lmap attr [lindex $ids 0] {lsearch -exact $names $attr}] next $next \
        batch [expr {max(1, min(100, 999 / ([llength $names] + 1)))}]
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
#     Writes the records of a commit that concern the attachment: each
#     run of insertions into one relvar as multi-row INSERTs, the rest one
#     statement each, and the cardinality of each changed relvar of no
#     attributes.
proc ::quz::util::WriteCommit {records} {
    variable places
    variable attachedConstraints
    set statements {}
    set run {}
    set runName ""
    set counted {}
    set nexts {}
    set deleted {}
    foreach {kind name old new} $records {
        if {$run ne "" && ($kind ne "insert" || $name ne $runName)} {
            lappend statements {*}[InsertRun $runName $run nexts]
            set run {}
        }
        if {$kind eq "deleteconstraint"} {
            if {[info exists attachedConstraints($old)]} {
                lappend statements {DELETE FROM quz_constraints WHERE definition = :definition} \
                    [list definition $attachedConstraints($old)]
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
                set runName $name
                lappend run $old
            }
            delete {
                lappend statements [DeleteSql $name $old] [KeyParams $name $old]
            }
            update {
                lappend statements [UpdateSql $name $old] [concat [KeyParams $name $old] [RowParams $name 0 $new]]
            }
            rewrite {
                lappend statements {*}[Rewrite $name nexts]
            }
        }
    }
    if {$run ne ""} {
        lappend statements {*}[InsertRun $runName $run nexts]
    }
    foreach name [lsort -unique $counted] {
        lappend statements {UPDATE quz_relvars SET cardinality = :cardinality WHERE name = :name} \
            [list name $name cardinality [::quz::relation cardinality [::quz::relvar set $name]]]
    }
    if {$statements eq ""} {
        return
    }
    WriteStatements $statements
    dict for {name next} $nexts {
        dict set places($name) next $next
    }
    foreach name $deleted {
        unset attachedConstraints($name)
    }
}

# ::quz::util::WriteStatements --
#     Runs statements (a list of SQL texts and their parameters) as one
#     database transaction; one statement alone is a transaction of its
#     own. A failing write rolls the transaction back and fails with
#     DATABASE_ERROR. A failing commit leaves the outcome unknown (so does
#     a lone statement failing on the way to the disk or the server): the
#     attachment is broken, and the failure is OUTCOME_UNKNOWN.
proc ::quz::util::WriteStatements {statements} {
    variable attachment
    Usable
    set db [dict get $attachment db]
    set sqlite [dict get $attachment sqlite]
    if {[llength $statements] == 2} {
        if {[catch {RunStatement $sqlite {*}$statements} message options]} {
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
        foreach {sql params} $statements {
            RunStatement $sqlite $sql $params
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
#     SQLite's errors other than those of the file; TDBC's errors of the
#     data, the constraints and the SQL (SQLSTATE classes 22, 23, 42),
#     which the server gives before anything is written.
proc ::quz::util::OutcomeKnown {sqlite options} {
    if {$sqlite ne ""} {
        # SQLITE_IOERR, CORRUPT, FULL, CANTOPEN, PROTOCOL, NOTADB
        return [expr {([$sqlite errorcode] & 0xff) ni {10 11 13 14 15 26}}]
    }
    set code [dict get $options -errorcode]
    expr {[lindex $code 0] eq "TDBC" && [string range [lindex $code 2] 0 1] in {22 23 42}}
}

proc ::quz::util::AttachmentFailed {symbol text message options} {
    set code [dict get $options -errorcode]
    if {[string match {QUZ util *} $code]} {
        return -code error -level 2 -options $options $message
    }
    return -code error -level 2 -errorcode [list QUZ util attachment $symbol $code] "$text, \"$message\""
}

# ::quz::util::RunStatement --
#     Runs one statement with its parameters (a name-value list; a
#     parameter left out is NULL): through SQLite's binding, whose
#     parameters are the variables of the frame it runs in, or as a TDBC
#     statement prepared once.
proc ::quz::util::RunStatement {sqlite sql params} {
    if {$sqlite ne ""} {
        foreach {p_name p_value} $params {
            set $p_name $p_value
        }
        $sqlite eval $sql
        return
    }
    variable attachment
    variable attachStatements
    if {![dict exists $attachStatements $sql]} {
        dict set attachStatements $sql [[dict get $attachment db] prepare $sql]
    }
    [[dict get $attachStatements $sql] execute $params] close
}

# ::quz::util::RowParams --
#     The parameters of one row's values, v<row>_<column>, the empty values
#     of numeric columns left out (NULL).
proc ::quz::util::RowParams {name row values} {
    variable places
    set params {}
    set column 0
    foreach value $values isNumber [dict get $places($name) numeric] {
        if {!($isNumber && $value eq "")} {
            lappend params v${row}_$column $value
        }
        incr column
    }
    return $params
}

# ::quz::util::KeyParams --
#     The parameters of a row's first identifier, k<position>, as the
#     WHERE clause of KeySql reads them.
proc ::quz::util::KeyParams {name values} {
    variable places
    set params {}
    foreach position [dict get $places($name) ids] {
        set value [lindex $values $position]
        if {$value ne ""} {
            lappend params k$position $value
        }
    }
    return $params
}

# ::quz::util::KeySql --
#     The WHERE clause that finds a row by its first identifier's values
#     (of a row whose values are given): a column equal to its parameter,
#     or NULL for an empty value of a numeric column; and the shape of the
#     clause, which names the texts made with it.
proc ::quz::util::KeySql {name values} {
    variable places
    set place $places($name)
    set terms {}
    set shape ""
    foreach position [dict get $place ids] {
        set column [Quote [lindex [dict values [dict get $place columns]] $position]]
        if {[lindex [dict get $place numeric] $position] && [lindex $values $position] eq ""} {
            lappend terms "$column IS NULL"
            append shape n
        } else {
            lappend terms "$column = :k$position"
            append shape v
        }
    }
    list "WHERE [join $terms { AND }]" $shape
}

proc ::quz::util::DeleteSql {name values} {
    variable placeSql
    variable places
    lassign [KeySql $name $values] where shape
    if {![info exists placeSql($name,delete,$shape)]} {
        set placeSql($name,delete,$shape) "DELETE FROM [Quote [dict get $places($name) table]] $where"
    }
    return $placeSql($name,delete,$shape)
}

proc ::quz::util::UpdateSql {name values} {
    variable placeSql
    variable places
    lassign [KeySql $name $values] where shape
    if {![info exists placeSql($name,update,$shape)]} {
        set place $places($name)
        set column -1
        set sets [lmap name [dict values [dict get $place columns]] {
            string cat [Quote $name] " = :v0_[incr column]"
        }]
        set placeSql($name,update,$shape) "UPDATE [Quote [dict get $place table]] SET [join $sets {, }] $where"
    }
    return $placeSql($name,update,$shape)
}

# ::quz::util::InsertRun --
#     The statements that insert rows (lists of values) into a relvar's
#     table, as many to a statement as the databases' limit of parameters
#     lets, each with the next order key, counted in the dict of next keys
#     held in the caller's variable.
proc ::quz::util::InsertRun {name rows nextsVar} {
    variable places
    variable placeSql
    upvar 1 $nextsVar nexts
    set place $places($name)
    if {[dict exists $nexts $name]} {
        set next [dict get $nexts $name]
    } else {
        set next [dict get $place next]
    }
    set batch [dict get $place batch]
    set statements {}
    for {set first 0} {$first < [llength $rows]} {incr first $batch} {
        if {$first == 0 && [llength $rows] <= $batch} {
            set chunk $rows
        } else {
            set chunk [lrange $rows $first [expr {$first + $batch - 1}]]
        }
        set size [llength $chunk]
        if {![info exists placeSql($name,insert,$size)]} {
            set placeSql($name,insert,$size) [InsertSql $place $size]
        }
        set params {}
        set row 0
        foreach values $chunk {
            lappend params {*}[RowParams $name $row $values] v${row}_o $next
            incr next
            incr row
        }
        lappend statements $placeSql($name,insert,$size) $params
    }
    dict set nexts $name $next
    return $statements
}

# ::quz::util::Rewrite --
#     The statements that write a relvar's table anew from its value, in
#     its order.
proc ::quz::util::Rewrite {name nextsVar} {
    variable places
    upvar 1 $nextsVar nexts
    dict set nexts $name 1
    list "DELETE FROM [Quote [dict get $places($name) table]]" {} {*}[InsertRun $name [BodyRows $name] nexts]
}

# ::quz::util::BodyRows --
#     The values of a relvar's tuples, in its order, as the hook gives
#     them: NaN and every value of a text column as strings.
proc ::quz::util::BodyRows {name} {
    variable places
    set numeric [dict get $places($name) numeric]
    lmap tuple [::quz::relation body [::quz::relvar set $name]] {
        # expr would refuse to give a NaN as its result.
        lmap {- value} $tuple isNumber $numeric {
            if {$isNumber && $value ne "NaN"} {
                set value
            } else {
                format %s $value
            }
        }
    }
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
    set statements [list {INSERT INTO quz_relvars VALUES (:name, :tablename, :heading, :cardinality, :position)} \
        [list name $name tablename $table heading [lrange [::quz::relation heading $value] 0 2] \
            cardinality [::quz::relation cardinality $value] position [NextPosition quz_relvars]]]
    set column 0
    dict for {attribute columnname} $columns {
        lappend statements {INSERT INTO quz_columns VALUES (:name, :attribute, :columnname, :position)} \
            [list name $name attribute $attribute columnname $columnname position [incr column]]
    }
    set places($name) [Place $value $table $columns 1]
    try {
        if {$table ne ""} {
            lappend statements "CREATE TABLE [Quote $table] ([TableDefinition $db $columns $value {}])" {}
            if {$exists} {
                set nexts {}
                lappend statements {*}[InsertRun $name [BodyRows $name] nexts]
                dict set places($name) next [dict get $nexts $name]
            }
        }
        WriteStatements $statements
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
    set statements {}
    set table [dict get $places($name) table]
    if {$table ne ""} {
        lappend statements "DROP TABLE [Quote $table]" {}
    }
    lappend statements {DELETE FROM quz_relvars WHERE name = :name} [list name $name] \
        {DELETE FROM quz_columns WHERE name = :name} [list name $name]
    WriteStatements $statements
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
    WriteStatements [list {INSERT INTO quz_constraints VALUES (:definition, :position)} \
        [list definition $definition position [NextPosition quz_constraints]]]
    set attachedConstraints($name) $definition
}
