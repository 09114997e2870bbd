# constraint.tcl --
#
#     The constraint cases of the benchmark table, sourced by all.tcl: n
#     single-tuple inserts of loans, each referring to one of 1000 members
#     through the association
#         relvar association Borrows Loan Member * Member Id 1
#     beside SQLite, whose loan table has a FOREIGN KEY into the member
#     table (PRAGMA foreign_keys on); each insert its own transaction
#     (relvar insert outside any transaction; SQLite in autocommit mode),
#     and all in one transaction (relvar eval; BEGIN ... COMMIT). The cost
#     of checking a reference should not grow with the rows already there.

set members 1000

proc newLibrary {} {
    catch {relvar constraint delete ::Borrows}
    catch {relvar unset ::Loan}
    catch {relvar unset ::Member}
    relvar create ::Member {Relation {Id int Name string} Id}
    relvar eval {
        for {set i 0} {$i < $::members} {incr i} {
            relvar insert ::Member [list Id $i Name "member $i"]
        }
    }
    relvar create ::Loan {Relation {Id int Member int Due int} Id}
    relvar association ::Borrows ::Loan Member * ::Member Id 1
}

proc newDatabase {} {
    catch {db close}
    sqlite3 db :memory:
    db eval {
        PRAGMA foreign_keys = ON;
        CREATE TABLE member (id INTEGER PRIMARY KEY, name TEXT);
        CREATE TABLE loan (id INTEGER PRIMARY KEY, member INTEGER NOT NULL REFERENCES member(id), due INTEGER);
    }
    db transaction {
        for {set i 0} {$i < $::members} {incr i} {
            db eval {INSERT INTO member VALUES ($i, 'member ' || $i)}
        }
    }
}

proc quzLoans {n} {
    for {set i 0} {$i < $n} {incr i} {
        relvar insert ::Loan [list Id $i Member [expr {$i % $::members}] Due [expr {$i % 30}]]
    }
}

proc sqliteLoans {n} {
    for {set i 0} {$i < $n} {incr i} {
        db eval {INSERT INTO loan VALUES ($i, $i % $::members, $i % 30)}
    }
}

# Both refuse a loan of a member who does not exist.
proc checkRefusal {} {
    if {[relation cardinality $::Loan] == 0 || ![catch {relvar insert ::Loan {Id -1 Member -1 Due 0}}]} {
        error "the association did not hold"
    }
}

proc bench::constraintCases {n} {
    if {[measure constraint-insert $n quz { quzLoans $n } newLibrary]} {
        checkRefusal
    }
    if {[measure constraint-insert-txn $n quz { relvar eval { quzLoans $n } } newLibrary]} {
        checkRefusal
    }
    variable haveSqlite
    if {$haveSqlite} {
        measure constraint-insert $n sqlite { sqliteLoans $n } newDatabase
        if {[measure constraint-insert-txn $n sqlite { db transaction { sqliteLoans $n } } newDatabase] &&
                ![catch {db eval {INSERT INTO loan VALUES (-1, -1, 0)}}]} {
            error "the foreign key did not hold"
        }
    }
    catch {relvar constraint delete ::Borrows}
    catch {relvar unset ::Loan}
    catch {relvar unset ::Member}
    catch {db close}
}
