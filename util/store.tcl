# store.tcl --
#
#     Relvars kept in a database through TDBC: by default a SQLite file, or
#     any open TDBC connection (SQLite and PostgreSQL are known). Each relvar
#     is a table of the same name without the leading "::", one column per
#     attribute, a UNIQUE constraint per identifier, and a foreign key per
#     association between saved relvars that one can express. Two tables
#     of the package's own describe them: quz_relvars (name, table,
#     heading, cardinality, order) and quz_constraints (every constraint, as
#     the command that recreates it). All values travel as bound parameters; names are quoted.

namespace eval ::quz::util {
    variable storeOptions {-relvars {} -progress {} -every 10000}
    variable loadOptions {-progress {} -every 10000}
    # SQLite folds the case of the ASCII letters of names, and no others.
    variable asciiLower [concat {*}[lmap letter [split ABCDEFGHIJKLMNOPQRSTUVWXYZ ""] {
        list $letter [string tolower $letter]
    }]]
}

# ::quz::util::Connect --
#     A TDBC connection for the target: the target itself when it is an
#     open connection, else a new SQLite connection to the file it names.
#     Gives the connection and whether it is to be closed after use.
proc ::quz::util::Connect {target} {
    if {[IsConnection $target]} {
        return [list $target 0]
    }
    package require tdbc::sqlite3
    return [list [::tdbc::sqlite3::connection new $target] 1]
}

# ::quz::util::WithConnection --
#     Runs a command prefix with the target's connection appended, closing a
#     connection that it opened itself.
proc ::quz::util::WithConnection {target command} {
    lassign [Connect $target] db owned
    try {
        return [{*}$command $db]
    } finally {
        if {$owned} {
            $db close
        }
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

proc ::quz::util::TableName {relvar} {
    string range $relvar 2 end
}

# ::quz::util::Execute --
#     Runs one SQL statement with bound values (a dict of parameter names
#     and values) and gives its rows as lists.
proc ::quz::util::Execute {db sql {values {}}} {
    set statement [$db prepare $sql]
    try {
        return [$statement allrows -as lists $values]
    } finally {
        $statement close
    }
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
    CheckTableNames $relvars [expr {![IsConnection $target] || ![IsPostgres $target]}]
    WithConnection $target [list ::quz::util::SaveTo $relvars $definitions $options]
    return $relvars
}

# ::quz::util::CheckTableNames --
#     The relvars' tables must be apart from each other and from the
#     package's own tables; with foldCase, names that differ only in the
#     case of ASCII letters are one name, as to SQLite.
proc ::quz::util::CheckTableNames {relvars foldCase} {
    variable asciiLower
    set fold [expr {$foldCase ? $asciiLower : {}}]
    set tables {}
    foreach name $relvars {
        set table [string map $fold [TableName $name]]
        if {$table in {quz_relvars quz_constraints}} {
            Fail save RESERVED_NAME "relvar name is taken by the package's own tables" $name
        }
        if {[dict exists $tables $table]} {
            Fail save CASE_CLASH "relvar name differs from [dict get $tables $table] only in case,\
                which SQLite does not tell apart" $name
        }
        dict set tables $table $name
    }
}

proc ::quz::util::SaveTo {relvars definitions options db} {
    set total 0
    foreach name $relvars {
        incr total [::quz::relation cardinality [::quz::relvar set $name]]
    }
    set progress [NewProgress [dict get $options -progress] [dict get $options -every] $total]
    $db transaction {
        DropSaved $db
        Execute $db {CREATE TABLE quz_relvars (name TEXT, tablename TEXT, heading TEXT, cardinality INTEGER, position INTEGER)}
        Execute $db {CREATE TABLE quz_constraints (definition TEXT, position INTEGER)}
        set position 0
        foreach name $relvars {
            set value [::quz::relvar set $name]
            Execute $db {INSERT INTO quz_relvars VALUES (:name, :tablename, :heading, :cardinality, :position)} \
                [dict create name $name tablename [TableName $name] heading [lrange [::quz::relation heading $value] 0 2] \
                    cardinality [::quz::relation cardinality $value] position [incr position]]
        }
        set position 0
        foreach definition $definitions {
            Execute $db {INSERT INTO quz_constraints VALUES (:definition, :position)} \
                [dict create definition $definition position [incr position]]
        }
        # PostgreSQL resolves a reference when its table is created, so
        # there the foreign keys come once every table exists; SQLite
        # cannot add them to a table later, and resolves them when used.
        set inline [expr {![IsPostgres $db]}]
        foreach name $relvars {
            CreateTable $db $name [expr {$inline ? [ForeignKeys $db $name $definitions] : {}}]
        }
        if {!$inline} {
            foreach name $relvars {
                foreach clause [ForeignKeys $db $name $definitions] {
                    Execute $db "ALTER TABLE [Quote [TableName $name]] ADD $clause"
                }
            }
        }
        foreach name $relvars {
            InsertRows $db $name progress
        }
    }
    Finish progress
}

# ::quz::util::DropSaved --
#     Removes the tables of an earlier save, so that a save replaces it.
proc ::quz::util::DropSaved {db} {
    if {![dict exists [$db tables] quz_relvars]} {
        return
    }
    set cascade [expr {[IsPostgres $db] ? " CASCADE" : ""}]
    foreach row [Execute $db {SELECT tablename FROM quz_relvars}] {
        Execute $db "DROP TABLE IF EXISTS [Quote [lindex $row 0]]$cascade"
    }
    Execute $db "DROP TABLE quz_relvars"
    Execute $db "DROP TABLE IF EXISTS quz_constraints"
}

# ::quz::util::CreateTable --
#     The table of a relvar: a column per attribute, UNIQUE per identifier,
#     and the foreign-key clauses given. A relvar without attributes has no
#     table: its cardinality is all there is to it.
proc ::quz::util::CreateTable {db relvar foreignKeys} {
    lassign [::quz::relation heading [::quz::relvar set $relvar]] - attrs ids
    if {[dict size $attrs] == 0} {
        return
    }
    set parts [lmap {name type} $attrs {string cat [Quote $name] " " [ColumnType $db $type]}]
    foreach id $ids {
        lappend parts "UNIQUE ([QuoteAll $id])"
    }
    Execute $db "CREATE TABLE [Quote [TableName $relvar]] ([join [concat $parts $foreignKeys] {, }])"
}

# ::quz::util::ForeignKeys --
#     The foreign-key clauses of a relvar's table, checked when the database
#     transaction commits: one per association in which the relvar refers
#     through attributes to exactly one tuple (a "?" reference may match
#     none, which a foreign key refuses) between attributes of the same
#     types (values that the package finds equal across types, or across
#     spellings of one boolean, may differ as column values).
proc ::quz::util::ForeignKeys {db relvar definitions} {
    set clauses {}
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
        lappend clauses "CONSTRAINT [Quote [TableName $name]] FOREIGN KEY ([QuoteAll $refrngAttrList])\
            REFERENCES [Quote [TableName $refToRelvar]] ([QuoteAll $refToAttrList]) DEFERRABLE INITIALLY DEFERRED"
    }
    return $clauses
}

# ::quz::util::AttrTypes --
#     The types of some attributes of a relvar.
proc ::quz::util::AttrTypes {relvar attrNames} {
    set attrs [lindex [::quz::relation heading [::quz::relvar set $relvar]] 1]
    lmap name $attrNames {dict get $attrs $name}
}

# ::quz::util::InsertRows --
#     Inserts a relvar's tuples, many rows to one execution of a prepared
#     multi-row INSERT (a TDBC execution costs far more than a row), and
#     counts them in the progress held in the caller's variable. Empty
#     values of numeric columns go in as NULL. A NaN goes in as the text
#     NaN, which both databases read back as it was: the bindings pass a
#     value that holds a double as its number, which Tcl does not give for
#     a NaN (the column then gets some tiny number instead).
proc ::quz::util::InsertRows {db relvar progressVar} {
    upvar 1 $progressVar progress
    set value [::quz::relvar set $relvar]
    lassign [::quz::relation heading $value] - attrs
    if {[dict size $attrs] == 0} {
        Advance progress [::quz::relation cardinality $value]
        return
    }
    set numeric [lmap {name type} $attrs {expr {$type in {int double}}}]
    # 999 bound values is the smallest limit of the databases in use.
    set batch [expr {max(1, min(100, 999 / [dict size $attrs]))}]
    set body [::quz::relation body $value]
    set statements {}
    try {
        for {set first 0} {$first < [llength $body]} {incr first $batch} {
            set rows [lrange $body $first [expr {$first + $batch - 1}]]
            set size [llength $rows]
            if {![dict exists $statements $size]} {
                dict set statements $size [$db prepare [InsertSql $relvar [dict keys $attrs] $size]]
            }
            set values {}
            set row 0
            foreach tuple $rows {
                set column 0
                foreach {- item} $tuple isNumber $numeric {
                    if {$isNumber && $item eq "NaN"} {
                        lappend values v${row}_$column [format %s $item]
                    } elseif {!($isNumber && $item eq "")} {
                        lappend values v${row}_$column $item
                    }
                    incr column
                }
                incr row
            }
            [[dict get $statements $size] execute $values] close
            Advance progress $size
        }
    } finally {
        dict for {size statement} $statements {
            $statement close
        }
    }
}

# ::quz::util::InsertSql --
#     An INSERT of rows rows into a relvar's table, with the parameters
#     :v<row>_<column>.
proc ::quz::util::InsertSql {relvar columns rows} {
    set tuples {}
    for {set row 0} {$row < $rows} {incr row} {
        set parameters {}
        for {set column 0} {$column < [llength $columns]} {incr column} {
            lappend parameters :v${row}_$column
        }
        lappend tuples "([join $parameters {, }])"
    }
    return "INSERT INTO [Quote [TableName $relvar]] ([QuoteAll $columns]) VALUES [join $tuples {, }]"
}

# --- loading ------------------------------------------------------------------

proc ::quz::util::load {target args} {
    variable loadOptions
    set options [Options $loadOptions $args]
    CheckEvery load [dict get $options -every]
    WithConnection $target [list ::quz::util::LoadFrom $target $options]
}

# ::quz::util::LoadFrom --
#     Reads the saved relvars in one database transaction: creates the
#     relvars and their constraints, then fills them in one relvar
#     transaction; on any failure nothing that it created is left.
proc ::quz::util::LoadFrom {target options db} {
    variable constraintKinds
    if {![dict exists [$db tables] quz_relvars]} {
        Fail load NO_RELVARS "the database holds no saved relvars" $target
    }
    $db transaction {
        set saved [Execute $db {SELECT name, tablename, heading, cardinality FROM quz_relvars ORDER BY position}]
        set definitions [lmap row [Execute $db {SELECT definition FROM quz_constraints ORDER BY position}] {
            lindex $row 0
        }]
        # Each is run as a relvar subcommand: only the creating ones may.
        foreach definition $definitions {
            if {[lindex $definition 0] ni [dict keys $constraintKinds]} {
                Fail load BAD_CONSTRAINT "not a constraint description" $definition
            }
        }
        CheckNewNames load [lmap row $saved {lindex $row 0}]
        set headings {}
        set total 0
        foreach row $saved {
            lassign $row name table heading cardinality
            CheckTable $db $name $table $heading
            lappend headings $name $heading
            incr total $cardinality
        }
        set names [Rebuild $headings $definitions [list ::quz::util::FillRelvars $db $saved $options $total]]
    }
    return $names
}

# ::quz::util::CheckTable --
#     A saved relvar's table must have a column of each attribute: SQLite
#     reads the quoted name of a missing column as a string. A relvar
#     without attributes has no table; a heading that is not one is left to
#     relvar create to refuse.
proc ::quz::util::CheckTable {db name table heading} {
    if {[catch {dict keys [lindex $heading 1]} attrs] || $attrs eq ""} {
        return
    }
    set columns [TableColumns $db $table]
    if {$columns eq ""} {
        Fail load MISSING_TABLE "the database has no table of relvar $name" $table
    }
    foreach attr $attrs {
        if {$attr ni $columns} {
            Fail load MISSING_COLUMN "the table of relvar $name has no column of the attribute" $attr
        }
    }
}

# ::quz::util::TableColumns --
#     The names of a table's columns as they were written (TDBC's columns
#     method gives them in lower case); none when there is no such table.
proc ::quz::util::TableColumns {db table} {
    if {[IsPostgres $db]} {
        set sql {SELECT column_name FROM information_schema.columns
            WHERE table_schema = current_schema() AND table_name = :table}
    } else {
        set sql {SELECT name FROM pragma_table_info(:table)}
    }
    lmap row [Execute $db $sql [dict create table $table]] {lindex $row 0}
}

proc ::quz::util::FillRelvars {db saved options total} {
    set command [dict get $options -progress]
    if {$command ne ""} {
        set command [list ::quz::util::GuardedProgress $command]
    }
    set progress [NewProgress $command [dict get $options -every] $total]
    foreach row $saved {
        FillRelvar $db {*}$row progress
    }
    Finish progress
}

# ::quz::util::FillRelvar --
#     Reads one relvar's table and sets the relvar, counting the rows in the
#     progress held in the caller's variable; NULLs read as empty values. A
#     row that the heading refuses fails with its number.
proc ::quz::util::FillRelvar {db name table heading cardinality progressVar} {
    upvar 1 $progressVar progress
    lassign $heading - attrs ids
    set columns [dict keys $attrs]
    if {$columns eq ""} {
        set rows [lrepeat $cardinality {}]
        Advance progress $cardinality
    } else {
        set every [dict get $progress every]
        set count 0
        set rows {}
        set statement [$db prepare "SELECT [QuoteAll $columns] FROM [Quote $table]"]
        try {
            set result [$statement execute]
            while {[$result nextlist row]} {
                lappend rows $row
                if {[incr count] == $every} {
                    Advance progress $count
                    set count 0
                }
            }
            Advance progress $count
            $result close
        } finally {
            $statement close
        }
    }
    ::quz::relvar set $name [Build load $attrs $ids [Zip load $columns $rows]]
}
