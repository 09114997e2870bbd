# store.tcl --
#
#     Relvars kept in a database through TDBC: by default a SQLite file, or
#     any open TDBC connection (SQLite and PostgreSQL are known). Each relvar
#     with attributes is a table, one column per attribute, a UNIQUE
#     constraint per identifier, and a foreign key per association between
#     saved relvars that one can express; tables and columns have the names
#     of sqlnames.tcl. Three tables of the package's own describe them:
#     quz_relvars (name, table, heading, cardinality, order), quz_columns
#     (each attribute's column) and quz_constraints (every constraint, as
#     the command that recreates it). Each table also has the column
#     quz_order, the rows' order key: the tuples' places in the relation,
#     in which a load reads them. A database saved before quz_columns has
#     columns named as the attributes, one saved before quz_order rows in
#     the order of the database. All values travel as bound
#     parameters; names are quoted. The database's own errors become the
#     package's, keeping the driver's message and errorCode.

namespace eval ::quz::util {
    variable storeOptions {-relvars {} -progress {} -every 10000}
    variable loadOptions {-progress {} -every 10000}
    # The column of each table that orders its rows.
    variable orderColumn quz_order
}

# ::quz::util::Connect --
#     A TDBC connection for the target: the target itself when it is an
#     open connection, else a new SQLite connection to the file it names.
#     Gives the connection and whether it is to be closed after use. A
#     connection that cannot be opened, or through which the database
#     cannot list its tables, fails with CONNECT_FAILED; a database that an
#     attachment holds, with DATABASE_HELD.
proc ::quz::util::Connect {command target} {
    set owned [expr {![IsConnection $target]}]
    if {$owned} {
        package require tdbc::sqlite3
        set db [DatabaseCall $command CONNECT_FAILED "can't open the database" {
            ::tdbc::sqlite3::connection new $target
        }]
    } else {
        set db $target
    }
    try {
        ReadTables $command $db
        CheckNotHeld $command $db $target
    } on error {message options} {
        if {$owned} {
            $db close
        }
        return -options $options $message
    }
    return [list $db $owned]
}

# ::quz::util::ReadTables --
#     Reads the database's list of tables, which fails with CONNECT_FAILED;
#     on a SQLite database that another connection holds, with
#     DATABASE_HELD.
proc ::quz::util::ReadTables {command db} {
    try {
        $db tables
    } on error {message options} {
        if {![IsPostgres $db] && [string match "*database is locked*" $message]} {
            FailHeld $command [SqliteHolder $db]
        }
        DatabaseFailed $command CONNECT_FAILED "can't read the database" $message $options
    }
}

# ::quz::util::WithConnection --
#     Runs a command prefix with the target's connection appended, closing a
#     connection that it opened itself.
proc ::quz::util::WithConnection {command target script} {
    lassign [Connect $command $target] db owned
    try {
        return [{*}$script $db]
    } finally {
        if {$owned} {
            $db close
        }
    }
}

# ::quz::util::DatabaseCall --
#     Runs a script of database calls in the caller's frame and gives its
#     result; its error is the database's (see DatabaseFailed).
proc ::quz::util::DatabaseCall {command symbol text script} {
    try {
        return [uplevel 1 $script]
    } on error {message options} {
        DatabaseFailed $command $symbol $text $message $options
    }
}

# ::quz::util::DatabaseStep --
#     DatabaseCall of a step whose failure is the database's failing
#     (DATABASE_ERROR).
proc ::quz::util::DatabaseStep {command script} {
    tailcall DatabaseCall $command DATABASE_ERROR "the database failed" $script
}

# ::quz::util::DatabaseFailed --
#     Fails with an error of the database as the package's: the symbol and
#     the text given, the driver's message as the parameter of the message
#     and the driver's errorCode as the last element of the errorCode.
proc ::quz::util::DatabaseFailed {command symbol text message options} {
    return -code error -level 2 -errorcode [list QUZ util $command $symbol [dict get $options -errorcode]] \
        "$text, \"$message\""
}

# ::quz::util::DatabaseTransaction --
#     Runs a script in the caller's frame inside a database transaction,
#     which it commits when the script completes and rolls back when it
#     fails. The script's own errors pass unchanged; the database's failure
#     to begin or commit fails with DATABASE_ERROR.
proc ::quz::util::DatabaseTransaction {command db script} {
    set failure {}
    try {
        $db transaction {
            if {[catch {uplevel 1 $script} message options]} {
                set failure [list $message $options]
                error "rolled back"
            }
        }
    } on error {message options} {
        if {$failure ne ""} {
            lassign $failure message options
            return -options $options $message
        }
        DatabaseFailed $command DATABASE_ERROR "the database failed" $message $options
    }
}

proc ::quz::util::IsConnection {target} {
    expr {[info object isa object $target] && [info object isa typeof $target ::tdbc::connection]}
}

proc ::quz::util::IsPostgres {db} {
    string match *postgres* [info object class $db]
}

# ::quz::util::Quote --
#     An SQL identifier in double quotes, its own double quotes doubled, as
#     both SQLite and PostgreSQL read them.
proc ::quz::util::Quote {name} {
    return "\"[string map {\" \"\"} $name]\""
}

proc ::quz::util::QuoteAll {names} {
    join [lmap name $names {Quote $name}] ", "
}

# ::quz::util::ColumnType --
#     The SQL type of an attribute: numbers as numbers, everything else
#     (booleans keep their spelling, nested values their text) as text.
proc ::quz::util::ColumnType {db type} {
    switch -- $type {
        int     { return [expr {[IsPostgres $db] ? "BIGINT" : "INTEGER"}] }
        double  { return [expr {[IsPostgres $db] ? "DOUBLE PRECISION" : "REAL"}] }
        default { return TEXT }
    }
}

# ::quz::util::RunSql --
#     Runs one SQL statement with bound values (a dict of parameter names
#     and values) and gives its rows as lists.
proc ::quz::util::RunSql {db sql {values {}}} {
    set statement [$db prepare $sql]
    try {
        return [$statement allrows -as lists $values]
    } finally {
        $statement close
    }
}

# ::quz::util::Execute --
#     RunSql, an error of the database failing with DATABASE_ERROR.
proc ::quz::util::Execute {command db sql {values {}}} {
    DatabaseStep $command {RunSql $db $sql $values}
}

# --- saving -------------------------------------------------------------------

proc ::quz::util::save {target args} {
    variable storeOptions
    set options [Options $storeOptions $args]
    CheckEvery save [dict get $options -every]
    set relvars [RelvarNames [dict get $options -relvars]]
    set definitions [Constraints save $relvars]
    foreach name $relvars {
        CheckKeptName save $name
    }
    WithConnection save $target [list ::quz::util::SaveTo $relvars [SqlLayout $relvars] $definitions $options]
    return $relvars
}

# ::quz::util::SqlLayout --
#     Where the relvars go: for each a dict of its table ("" for a relvar
#     without attributes, which has none) and of its attributes' columns,
#     named as SqlNames names them, apart from the package's own tables
#     and the order column.
proc ::quz::util::SqlLayout {relvars} {
    variable packageTables
    variable orderColumn
    set layout [dict create]
    set tabled {}
    foreach name $relvars {
        set attrs [dict keys [lindex [::quz::relation heading [::quz::relvar set $name]] 1]]
        dict set layout $name [dict create table "" columns [Pairs $attrs [SqlNames $attrs [list $orderColumn]]]]
        if {$attrs ne ""} {
            lappend tabled $name
        }
    }
    foreach name $tabled table [SqlNames [lmap name $tabled {string range $name 2 end}] $packageTables] {
        dict set layout $name table $table
    }
    return $layout
}

proc ::quz::util::Pairs {keys values} {
    set pairs {}
    foreach key $keys value $values {
        lappend pairs $key $value
    }
    return $pairs
}

# ::quz::util::SaveTo --
#     Writes the relvars to the database in one database transaction,
#     replacing an earlier save: the package's tables, then a table per
#     relvar as the layout of SqlLayout places it (with foreign keys unless
#     told not to), then the rows.
proc ::quz::util::SaveTo {relvars layout definitions options db {foreignKeys 1}} {
    set total 0
    foreach name $relvars {
        incr total [::quz::relation cardinality [::quz::relvar set $name]]
    }
    set progress [NewProgress [dict get $options -progress] [dict get $options -every] $total]
    DatabaseTransaction save $db {
        DropSaved $db
        set existing [DatabaseStep save {$db tables}]
        CreateTable $db $existing quz_relvars {name TEXT, tablename TEXT, heading TEXT, cardinality INTEGER, position INTEGER}
        CreateTable $db $existing quz_columns {name TEXT, attribute TEXT, columnname TEXT, position INTEGER}
        CreateTable $db $existing quz_constraints {definition TEXT, position INTEGER}
        set position 0
        foreach name $relvars {
            set value [::quz::relvar set $name]
            Execute save $db {INSERT INTO quz_relvars VALUES (:name, :tablename, :heading, :cardinality, :position)} \
                [dict create name $name tablename [dict get $layout $name table] \
                    heading [lrange [::quz::relation heading $value] 0 2] \
                    cardinality [::quz::relation cardinality $value] position [incr position]]
            set column 0
            dict for {attribute columnname} [dict get $layout $name columns] {
                Execute save $db {INSERT INTO quz_columns VALUES (:name, :attribute, :columnname, :position)} \
                    [dict create name $name attribute $attribute columnname $columnname position [incr column]]
            }
        }
        set position 0
        foreach definition $definitions {
            Execute save $db {INSERT INTO quz_constraints VALUES (:definition, :position)} \
                [dict create definition $definition position [incr position]]
        }
        # PostgreSQL resolves a reference when its table is created, so
        # there the foreign keys come once every table exists; SQLite
        # cannot add them to a table later, and resolves them when used.
        set inline [expr {![IsPostgres $db]}]
        if {!$foreignKeys} {
            set definitions {}
        }
        foreach name $relvars {
            if {[dict get $layout $name table] ne ""} {
                CreateTable $db $existing [dict get $layout $name table] [TableDefinition $db \
                    [dict get $layout $name columns] [::quz::relvar set $name] \
                    [expr {$inline ? [ForeignKeys $layout $name $definitions] : {}}]]
            }
        }
        if {!$inline} {
            foreach name $relvars {
                foreach clause [ForeignKeys $layout $name $definitions] {
                    Execute save $db "ALTER TABLE [Quote [dict get $layout $name table]] ADD $clause"
                }
            }
        }
        foreach name $relvars {
            InsertRows $db [dict get $layout $name] $name progress
        }
    }
    Finish progress
}

# ::quz::util::DropSaved --
#     Removes the tables of an earlier save, so that a save replaces it.
proc ::quz::util::DropSaved {db} {
    if {![dict exists [DatabaseStep save {$db tables}] quz_relvars]} {
        return
    }
    set cascade [expr {[IsPostgres $db] ? " CASCADE" : ""}]
    foreach row [Execute save $db {SELECT tablename FROM quz_relvars}] {
        set table [lindex $row 0]
        if {$table ne ""} {
            Execute save $db "DROP TABLE IF EXISTS [Quote $table]$cascade"
        }
    }
    Execute save $db "DROP TABLE quz_relvars"
    Execute save $db "DROP TABLE IF EXISTS quz_columns"
    Execute save $db "DROP TABLE IF EXISTS quz_constraints"
}

# ::quz::util::CreateTable --
#     Creates a table of the definition given (its columns and
#     constraints). When the database refuses, it fails with TABLE_EXISTS
#     if the table was one of the existing ones (a dict keyed by their
#     names, which TDBC's tables method gives in lower case), else with
#     TABLE_REFUSED.
proc ::quz::util::CreateTable {db existing table definition} {
    try {
        RunSql $db "CREATE TABLE [Quote $table] ($definition)"
    } on error {message options} {
        if {[dict exists $existing [string tolower $table]]} {
            DatabaseFailed save TABLE_EXISTS "the database already has a table named $table" $message $options
        }
        DatabaseFailed save TABLE_REFUSED "the database refused to create a table named $table" $message $options
    }
}

# ::quz::util::TableDefinition --
#     The definition of the table of a relation value's heading: a column
#     per attribute (columns: a dict of the attributes and their columns)
#     and the order column, UNIQUE per identifier, and the foreign-key
#     clauses given.
proc ::quz::util::TableDefinition {db columns value foreignKeys} {
    variable orderColumn
    lassign [::quz::relation heading $value] - attrs ids
    set parts [lmap {name type} $attrs {string cat [Quote [dict get $columns $name]] " " [ColumnType $db $type]}]
    lappend parts "[Quote $orderColumn] [ColumnType $db int]"
    foreach id $ids {
        lappend parts "UNIQUE ([QuoteAll [lmap name $id {dict get $columns $name}]])"
    }
    join [concat $parts $foreignKeys] {, }
}

# ::quz::util::ForeignKeys --
#     The foreign-key clauses of a relvar's table, checked when the database
#     transaction commits: one per association in which the relvar refers
#     through attributes to exactly one tuple (a "?" reference may match
#     none, which a foreign key refuses) between attributes of the same
#     types (values that the package finds equal across types, or across
#     spellings of one boolean, may differ as column values). Each is named
#     for its association, as a table of its own would be.
proc ::quz::util::ForeignKeys {layout relvar definitions} {
    set keys {}
    foreach definition $definitions {
        if {[lindex $definition 0] ne "association"} {
            continue
        }
        # The arguments by their names in the usage of relvar association.
        set arguments [ConstraintArguments $definition]
        dict with arguments {}
        if {$refrngRelvar ne $relvar || $refrngSpec ne "1"
                || [llength $refrngAttrList] == 0
                || [AttrTypes $refrngRelvar $refrngAttrList] ne [AttrTypes $refToRelvar $refToAttrList]} {
            continue
        }
        lappend keys [string range $name 2 end] [list $refrngAttrList $refToRelvar $refToAttrList]
    }
    set columns [dict get $layout $relvar columns]
    lmap {name key} $keys sqlName [SqlNames [dict keys $keys] {}] {
        lassign $key refrngAttrList refToRelvar refToAttrList
        set refToColumns [dict get $layout $refToRelvar columns]
        string cat "CONSTRAINT [Quote $sqlName] FOREIGN KEY ([QuoteAll [lmap a $refrngAttrList {dict get $columns $a}]])" \
            " REFERENCES [Quote [dict get $layout $refToRelvar table]]" \
            " ([QuoteAll [lmap a $refToAttrList {dict get $refToColumns $a}]]) DEFERRABLE INITIALLY DEFERRED"
    }
}

# ::quz::util::AttrTypes --
#     The types of some attributes of a relvar.
proc ::quz::util::AttrTypes {relvar attrNames} {
    set attrs [lindex [::quz::relation heading [::quz::relvar set $relvar]] 1]
    lmap name $attrNames {dict get $attrs $name}
}

# ::quz::util::InsertRows --
#     Inserts a relvar's tuples into its table (place: the relvar's dict of
#     SqlLayout), many rows to one execution of a prepared multi-row INSERT
#     (a TDBC execution costs far more than a row), and counts them in the
#     progress held in the caller's variable, each row with its place as
#     its order key. Empty values of numeric columns go in as NULL. A NaN
#     goes in as the text NaN, which both databases read back as it was,
#     and every value of a text column as a string: the bindings pass a
#     value by its Tcl type (a double as its number, which Tcl does not
#     give for a NaN; a boolean as an integer, losing its spelling).
proc ::quz::util::InsertRows {db place relvar progressVar} {
    variable orderColumn
    upvar 1 $progressVar progress
    set value [::quz::relvar set $relvar]
    set order 0
    lassign [::quz::relation heading $value] - attrs
    if {[dict size $attrs] == 0} {
        Advance progress [::quz::relation cardinality $value]
        return
    }
    set numeric [lmap {name type} $attrs {expr {$type in {int double}}}]
    # SQLite stores -0.0 as 0: such values are written again as blobs of
    # their text, which no column's affinity turns into numbers.
    set negativeZeros {}
    # 999 bound values is the smallest limit of the databases in use.
    set batch [expr {max(1, min(100, 999 / ([dict size $attrs] + 1)))}]
    set body [::quz::relation body $value]
    set statements {}
    try {
        for {set first 0} {$first < [llength $body]} {incr first $batch} {
            set rows [lrange $body $first [expr {$first + $batch - 1}]]
            set size [llength $rows]
            if {![dict exists $statements $size]} {
                dict set statements $size [DatabaseStep save {
                    $db prepare [InsertSql $place $size]
                }]
            }
            set values {}
            set row 0
            foreach tuple $rows {
                set column 0
                foreach {- item} $tuple isNumber $numeric {
                    if {!$isNumber || $item eq "NaN"} {
                        lappend values v${row}_$column [format %s $item]
                    } elseif {$item ne ""} {
                        if {$item eq "-0.0"} {
                            lappend negativeZeros $column [expr {$order + 1}]
                        }
                        lappend values v${row}_$column $item
                    }
                    incr column
                }
                lappend values v${row}_o [incr order]
                incr row
            }
            DatabaseStep save {
                [[dict get $statements $size] execute $values] close
            }
            Advance progress $size
        }
    } finally {
        dict for {size statement} $statements {
            $statement close
        }
    }
    if {![IsPostgres $db]} {
        set columns [dict values [dict get $place columns]]
        foreach {column order} $negativeZeros {
            Execute save $db "UPDATE [Quote [dict get $place table]] SET [Quote [lindex $columns $column]]\
                = CAST('-0.0' AS BLOB) WHERE [Quote $orderColumn] = :order" [dict create order $order]
        }
    }
}

# ::quz::util::InsertSql --
#     An INSERT of rows rows into a table (place: a relvar's dict of
#     SqlLayout), with the parameters :v<row>_<column> and the order keys
#     :v<row>_o.
proc ::quz::util::InsertSql {place rows} {
    variable orderColumn
    set columns [dict values [dict get $place columns]]
    set tuples {}
    for {set row 0} {$row < $rows} {incr row} {
        set parameters {}
        for {set column 0} {$column < [llength $columns]} {incr column} {
            lappend parameters :v${row}_$column
        }
        lappend parameters :v${row}_o
        lappend tuples "([join $parameters {, }])"
    }
    return "INSERT INTO [Quote [dict get $place table]] ([QuoteAll [concat $columns [list $orderColumn]]])\
        VALUES [join $tuples {, }]"
}

# --- loading ------------------------------------------------------------------

proc ::quz::util::load {target args} {
    variable loadOptions
    set options [Options $loadOptions $args]
    CheckEvery load [dict get $options -every]
    WithConnection load $target [list ::quz::util::LoadFrom $target $options]
}

# ::quz::util::LoadFrom --
#     Reads the saved relvars in one database transaction: creates the
#     relvars and their constraints, then fills them in one relvar
#     transaction; on any failure nothing that it created is left.
proc ::quz::util::LoadFrom {target options db} {
    set tables [DatabaseStep load {$db tables}]
    if {![dict exists $tables quz_relvars]} {
        Fail load NO_RELVARS "the database holds no saved relvars" $target
    }
    DatabaseTransaction load $db {
        set save [ReadSave load $db $tables {::quz::util::CheckNewNames load}]
        set names [Rebuild [dict get $save headings] [dict get $save definitions] \
            [list ::quz::util::FillRelvars load $db [dict get $save places] $options]]
    }
    return $names
}

# ::quz::util::ReadSave --
#     What a save holds, checked as far as it can be before anything is
#     created (the relvars' names by the command prefix checkNames, given
#     the list of them): a dict of the relvars' headings (names and headings, in the
#     order saved), their places (for FillRelvar: name, table, columns,
#     whether the table has the order column, heading, cardinality) and
#     the constraints' descriptions.
proc ::quz::util::ReadSave {command db tables checkNames} {
    variable constraintKinds
    variable orderColumn
    set saved [Execute $command $db {SELECT name, tablename, heading, cardinality FROM quz_relvars ORDER BY position}]
    set recorded [dict exists $tables quz_columns]
    set columns [SavedColumns $command $db $recorded]
    set definitions [lmap row [Execute $command $db {SELECT definition FROM quz_constraints ORDER BY position}] {
        lindex $row 0
    }]
    # Each is run as a relvar subcommand: only the creating ones may.
    foreach definition $definitions {
        if {[lindex $definition 0] ni [dict keys $constraintKinds]} {
            Fail $command BAD_CONSTRAINT "not a constraint description" $definition
        }
    }
    {*}$checkNames [lmap row $saved {lindex $row 0}]
    set headings {}
    set places {}
    foreach row $saved {
        lassign $row name table heading cardinality
        set mapping [expr {[dict exists $columns $name] ? [dict get $columns $name] : {}}]
        set tableColumns [TableColumns $command $db $name $table $heading $recorded $mapping]
        set ordered [expr {$tableColumns ne "" && $orderColumn ni $tableColumns
            && $orderColumn in [ColumnsOf $command $db $table]}]
        lappend places [list $name $table $tableColumns $ordered $heading $cardinality]
        lappend headings $name $heading
    }
    dict create headings $headings places $places definitions $definitions
}

# ::quz::util::SavedColumns --
#     The columns of the attributes, from quz_columns: a dict of relvar
#     names and dicts of their attributes and columns. A database saved
#     before quz_columns gives none.
proc ::quz::util::SavedColumns {command db recorded} {
    set columns [dict create]
    if {$recorded} {
        foreach row [Execute $command $db {SELECT name, attribute, columnname FROM quz_columns ORDER BY name, position}] {
            lassign $row name attribute column
            dict set columns $name $attribute $column
        }
    }
    return $columns
}

# ::quz::util::TableColumns --
#     The columns of a saved relvar's attributes, in the heading's order:
#     when the database records them, as the mapping says (a dict of the
#     attributes and their columns), else named as the attributes. The
#     table must have each: SQLite reads the quoted name of a missing
#     column as a string. A
#     relvar without attributes has no table; a heading that is not one is
#     left to relvar create to refuse.
proc ::quz::util::TableColumns {command db name table heading recorded mapping} {
    if {[catch {dict keys [lindex $heading 1]} attrs] || $attrs eq ""} {
        return {}
    }
    set existing [ColumnsOf $command $db $table]
    if {$existing eq ""} {
        Fail $command MISSING_TABLE "the database has no table of relvar $name" $table
    }
    if {!$recorded} {
        set mapping [Pairs $attrs $attrs]
    }
    lmap attr $attrs {
        if {![dict exists $mapping $attr] || [dict get $mapping $attr] ni $existing} {
            Fail $command MISSING_COLUMN "the table of relvar $name has no column of the attribute" $attr
        }
        dict get $mapping $attr
    }
}

# ::quz::util::ColumnsOf --
#     The names of a table's columns as they were written (TDBC's columns
#     method gives them in lower case); none when there is no such table.
proc ::quz::util::ColumnsOf {command db table} {
    if {[IsPostgres $db]} {
        set sql {SELECT column_name FROM information_schema.columns
            WHERE table_schema = current_schema() AND table_name = :table}
    } else {
        set sql {SELECT name FROM pragma_table_info(:table)}
    }
    lmap row [Execute $command $db $sql [dict create table $table]] {lindex $row 0}
}

# ::quz::util::FillRelvars --
#     Fills the relvars of the places (see ReadSave), reporting progress
#     through the rows of all of them. The rows are counted first when
#     progress is asked for: a table may have grown since the count that
#     its save recorded.
proc ::quz::util::FillRelvars {caller db places options} {
    set command [dict get $options -progress]
    set total 0
    foreach place $places {
        lassign $place - table columns - - cardinality
        if {$command ne "" && $columns ne ""} {
            set cardinality [lindex [Execute $caller $db "SELECT count(*) FROM [Quote $table]"] 0 0]
        }
        incr total $cardinality
    }
    if {$command ne ""} {
        set command [list ::quz::util::GuardedProgress $caller $command]
    }
    set progress [NewProgress $command [dict get $options -every] $total]
    foreach place $places {
        FillRelvar $caller $db {*}$place progress
    }
    Finish progress
}

# ::quz::util::FillRelvar --
#     Reads one relvar's table (its columns in the order of the heading,
#     its rows in the order of their keys when it has the order column) and
#     sets the relvar, counting the rows in the progress held in the
#     caller's variable; NULLs read as empty values. A row that the heading
#     refuses fails with its number.
proc ::quz::util::FillRelvar {command db name table columns ordered heading cardinality progressVar} {
    variable orderColumn
    upvar 1 $progressVar progress
    lassign $heading - attrs ids
    if {$columns eq ""} {
        set rows [lrepeat $cardinality {}]
        Advance progress $cardinality
    } else {
        set every [dict get $progress every]
        set rows {}
        set sql "SELECT [QuoteAll $columns] FROM [Quote $table]"
        if {$ordered} {
            append sql " ORDER BY [Quote $orderColumn]"
        }
        set statement [DatabaseStep $command {$db prepare $sql}]
        try {
            set result [DatabaseStep $command {$statement execute}]
            while {[llength [set batch [DatabaseStep $command {NextRows $result $every}]]]} {
                lappend rows {*}$batch
                Advance progress [llength $batch]
            }
            $result close
        } finally {
            $statement close
        }
    }
    ::quz::relvar set $name [Build $command $attrs $ids [Zip $command [dict keys $attrs] $rows]]
}

# ::quz::util::NextRows --
#     The next rows of a result set, at most count of them, as lists.
proc ::quz::util::NextRows {result count} {
    set rows {}
    while {[llength $rows] < $count && [$result nextlist row]} {
        lappend rows $row
    }
    return $rows
}
