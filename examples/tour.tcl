set auto_path [linsert $auto_path 0 [file join [file dirname [file dirname [file normalize [info script]]]] build]]
package require quz 0.8.5

# tour.tcl --
#
#     A morning at the Elm Street lending library, told with quz values:
#     a book arrives and is catalogued as a tuple, the catalogue and the
#     member list are relations, and a loan slip goes out and comes back.
#     Run it with "make demo" or "tclsh examples/tour.tcl".

namespace import ::quz::*

proc section {title} {
    puts ""
    puts "== $title"
}
proc show {label value} {
    puts [format "  %-26s %s" $label $value]
}

section "A new book arrives"

# A tuple is a heading of typed attributes and one value for each. The
# values may be given in any order; the tuple keeps the heading's order.
set book [tuple create {Isbn string Title string Author string Year int} {
    Title  {A Wizard of Earthsea}
    Author {Ursula K. Le Guin}
    Year   1968
    Isbn   978-0547773742
}]
show "the book:" $book
show "its heading:" [tuple heading $book]
show "title and year:" [tuple extract $book Title Year]

# tuple get gives a name-value list, ready for dict or array set.
set fields [tuple get $book]
show "as a dictionary, Author:" [dict get $fields Author]

# Every new value is a new tuple; the old one is left as it was.
set book [tuple extend $book Shelf string F-LEG Copies int 2]
show "shelved, two copies:" [tuple attributes $book]
set label [tuple project $book Shelf Title]
show "spine label:" [tuple get $label]
show "catalogue card uses:" [tuple heading [tuple rename $book Year Published]]

# Years arrive as text from the supplier's feed; int values are kept in
# their canonical form, so 0x7B0 is simply 1968.
set fromFeed [tuple create {Isbn string Title string Author string Year int Shelf string Copies int} \
        {Isbn 978-0547773742 Title {A Wizard of Earthsea} Author {Ursula K. Le Guin}
         Year 0x7B0 Shelf F-LEG Copies 2}]
show "feed record equals ours:" [tuple equal $fromFeed $book]

# wrap gathers attributes into one of a tuple type; unwrap undoes it.
set filed [tuple wrap $book Location {Shelf Copies}]
show "with its location wrapped:" [tuple heading $filed]
show "location:" [tuple extract $filed Location]
show "unwrapped equals original:" [tuple equal [tuple unwrap $filed Location] $book]

# tuple assign puts attributes into variables, renamed on request.
tuple assign $book Title {Author writer}
show "assigned:" "$Title, by $writer"

# update changes the tuple held in a variable and nothing else.
set before $book
tuple update book Copies 3
show "copies now:" [tuple extract $book Copies]
show "copies in the old value:" [tuple extract $before Copies]

section "The catalogue"

# A relation is a set of tuples with one heading. Its identifier (here
# Isbn) says which attributes no two tuples may share.
set catalogue [relation create \
        {Isbn string Title string Author string Year int Shelf string Copies int} Isbn \
        {Isbn 978-0441478125 Title {The Left Hand of Darkness} Author {Ursula K. Le Guin}
         Year 1969 Shelf F-LEG Copies 1} \
        {Isbn 978-0553293357 Title Foundation Author {Isaac Asimov}
         Year 1951 Shelf F-ASI Copies 2} \
        {Isbn 978-0345391803 Title {The Hitchhiker's Guide to the Galaxy}
         Author {Douglas Adams} Year 1979 Shelf F-ADA Copies 1}]
show "books before:" [relation cardinality $catalogue]

# include adds tuples given as name-value lists; tuple get gives one.
set catalogue [relation include $catalogue [tuple get $book]]
show "books after:" [relation cardinality $catalogue]
show "identified by:" [relation identifiers $catalogue]
show "titles:" [join [relation list $catalogue Title] "; "]

# choose finds a tuple by its identifier without scanning the catalogue.
set found [relation choose $catalogue Isbn 978-0553293357]
show "978-0553293357 is:" [relation extract $found Title]
show "it stands on shelf:" [relation extract $found Shelf]
show "978-0000000000 found:" [relation isnotempty [relation choose $catalogue Isbn 978-0000000000]]
show "as a tuple:" [tuple project [relation tuple $found] Title Year]

# A record typed in with the Isbn of a book already catalogued is refused:
# the Isbn is taken.
set typo $book
tuple update typo Isbn 978-0441478125
if {[catch {relation include $catalogue [tuple get $typo]} msg opts]} {
    show "adding a known Isbn:" $msg
    show "errorCode:" [dict get $opts -errorcode]
}

# dict and array read a relation into Tcl's own containers.
set shelfOf [relation dict $catalogue Isbn Shelf]
show "shelf of 978-0345391803:" [dict get $shelfOf 978-0345391803]
relation array $catalogue copies Title Copies
show "copies of Foundation:" $copies(Foundation)
puts "  every title and its copies:"
foreach title [lsort [array names copies]] {
    puts [format "    %-40s %d" $title $copies($title)]
}

section "Members"

# Members are known by their card number and also by their e-mail: two
# identifiers, and each is enforced.
set members [relation create {Card int Name string Email string} {Card Email} \
        {Card 1001 Name {Amara Okafor} Email amara@elmstreet.example} \
        {Card 1002 Name {Tomas Lindqvist} Email tomas@elmstreet.example} \
        {Card 1003 Name {Mei Chen} Email mei@elmstreet.example}]
show "members:" [relation cardinality $members]
show "heading:" [relation heading $members]
set byMail [relation choose $members Email mei@elmstreet.example]
relation assign $byMail {Card card} Name
show "mei@... holds card:" "$card ($Name)"
if {[catch {
    relation include $members {Card 1004 Name {Amara Okafor} Email amara@elmstreet.example}
} msg opts]} {
    show "second card, same e-mail:" $msg
    show "errorCode:" [dict get $opts -errorcode]
}

# The committee asks whether names could serve as the identifier. Two
# members who share a name would make that impossible: reidentify says so.
set members [relation include $members \
        {Card 1004 Name {Mei Chen} Email mei.chen@post.example}]
if {[catch {relation reidentify $members Name} msg opts]} {
    show "identify members by Name:" $msg
    show "errorCode:" [dict get $opts -errorcode]
}
set byCardOnly [relation reidentify $members Card]
show "identified by Card alone:" [relation identifiers $byCardOnly]

section "A loan slip goes out and comes back"

set loan [tuple create {Card int Isbn string Due string} \
        {Card 1002 Isbn 978-0553293357 Due 2024-06-14}]
set loans [tuple relation $loan {{Card Isbn}}]
show "loans:" $loans
set loans [relation include $loans \
        {Card 1001 Isbn 978-0547773742 Due 2024-06-20} \
        {Card 1002 Isbn 978-0345391803 Due 2024-06-20}]
show "loans out:" [relation cardinality $loans]
show "due dates:" [lsort -unique [relation list $loans Due]]

# The evening report uses the names of the desk software.
set report [relation rename $loans Card Borrower Due ReturnBy]
show "report heading:" [relation heading $report]

# A relation's string is its whole value. Written to a file at closing
# time and read back in the morning, it is the same relation.
set ch [file tempfile file loans.txt]
puts $ch $loans
close $ch
set ch [open $file]
set restored [string trimright [read $ch] \n]
close $ch
file delete $file
show "saved as text:" "[string length $restored] characters"
show "read back equals loans:" [relation is $restored == $loans]

# One book comes back: the loans are now a proper subset of the morning's.
set returned [relation create {Card int Isbn string Due string} {{Card Isbn}} \
        {Card 1002 Isbn 978-0553293357 Due 2024-06-14} \
        {Card 1001 Isbn 978-0547773742 Due 2024-06-20}]
show "fewer loans than before:" [relation is $returned < $loans]
show "loans still out:" [relation body $returned]

section "The bindery's suppliers"

# The library buys binding materials. Suppliers, parts and shipments are
# three relations; the questions of the buying committee are algebra.
set suppliers [relation create {Sno string Name string City string} Sno \
        {Sno S1 Name Smith City London} {Sno S2 Name Jones City Paris} \
        {Sno S3 Name Blake City Paris} {Sno S4 Name Clark City London}]
set parts [relation create {Pno string Part string Color string} Pno \
        {Pno P1 Part Thread Color red} {Pno P2 Part Board Color green} \
        {Pno P3 Part Cloth Color red}]
set shipments [relation create {Sno string Pno string Qty int} {{Sno Pno}} \
        {Sno S1 Pno P1 Qty 300} {Sno S1 Pno P2 Qty 200} {Sno S1 Pno P3 Qty 400} \
        {Sno S2 Pno P1 Qty 300} {Sno S3 Pno P2 Qty 200}]

# join matches tuples on the attributes the relations share.
set detail [relation project [relation join $shipments $suppliers $parts] Name Part Qty]
puts "  what was shipped:"
relation foreach row $detail -descending Qty {
    relation assign $row
    puts [format "    %-6s %-7s %4d" $Name $Part $Qty]
}

# divide: the suppliers who ship every part.
set everyPart [relation divide [relation project $suppliers Sno] \
        [relation project $parts Pno] [relation project $shipments Sno Pno]]
show "ships every part:" [relation list [relation semijoin $everyPart $suppliers] Name]

# semijoin: the suppliers of a red part; semiminus: those who ship nothing.
set red [relation restrictwith $parts {$Color eq "red"}]
show "ships a red part:" [relation list [relation semijoin [relation semijoin $red $shipments] $suppliers] Name]
show "ships nothing:" [relation list [relation semiminus $shipments $suppliers] Name]

# group gathers each supplier's shipments into a relation-valued attribute.
set bySupplier [relation group $shipments Lines Pno Qty]
show "lines of S1:" [relation cardinality [relation extract [relation choose $bySupplier Sno S1] Lines]]

# A binding kit is made of parts that are made of parts: the transitive
# closure lists everything a kit needs, however deep.
set madeOf [relation create {Whole string Piece string} {{Whole Piece}} \
        {Whole Kit Piece Cover} {Whole Kit Piece Spine} \
        {Whole Cover Piece Board} {Whole Cover Piece Cloth} {Whole Spine Piece Thread}]
set needs [relation restrictwith [relation tclose $madeOf] {$Whole eq "Kit"}]
show "a kit needs:" [relation list $needs Piece]

section "The evening report"

# The desk prints how busy each member's card was today. extend adds the
# title to each loan, looked up in the catalogue by the loan's Isbn.
set loans [relation include $loans {Card 1001 Isbn 978-0553293357 Due 2024-06-21}]
set slips [relation extend $loans loan \
        Title string {[relation extract [relation choose $catalogue Isbn [tuple extract $loan Isbn]] Title]}]
show "loan slips:" [relation heading $slips]

# summarize counts the loans of every card, including the cards with none:
# for each card the variable holds the card's loans as a relation.
set cards [relation create {Card int} Card {*}[lmap c [relation list $members Card] {list Card $c}]]
set busy [relation summarize $slips $cards mine \
        Loans int {[relation cardinality $mine]} \
        Latest string {[lindex [lsort [relation list $mine Due]] end]}]
puts "  loans per card:"
foreach line [relation body $busy] {
    puts [format "    %-6s %d  %s" [dict get $line Card] [dict get $line Loans] [dict get $line Latest]]
}

# aggregate, of the companion package quz::util (more of it below), makes
# the common summaries in one call: for each card with loans, how many,
# the latest due date and the titles.
package require quz::util
set perCard [quz::util::aggregate $slips Card count Loans max Due Latest list Title Titles]
puts [quz::util::table $perCard]

# rank puts the busiest card first; cards with as many loans share a place.
set ranked [relation rank $busy -descending Loans Place]
show "places by card:" [relation dict $ranked Card Place]

# tag numbers each card's slips by due date, from 0 for every card: Card
# and the slip number together identify a line of the printout.
set printout [relation tag $slips -ascending Due -within Card Line]
show "printout identified by:" [relation identifiers $printout]
foreach line [relation body $printout] {
    puts [format "    card %d, line %d: %s (due %s)" [dict get $line Card] [dict get $line Line] \
            [dict get $line Title] [dict get $line Due]]
}

section "The desk keeps its records in relvars"

# A relvar is a named relation that lives on, and a Tcl variable of the
# same name that scripts read but change only through relvar.
relvar create Shelf {Relation {Isbn string Title string Copies int} Isbn}
relvar create Lending {Relation {Card int Isbn string Due string} {{Card Isbn}}}
relvar insert Shelf \
        {Isbn 978-0547773742 Title {A Wizard of Earthsea} Copies 2} \
        {Isbn 978-0553293357 Title Foundation Copies 1} \
        {Isbn 978-0345391803 Title {The Hitchhiker's Guide} Copies 1}
show "on the shelf:" [relation cardinality $Shelf]
if {[catch {set Shelf {}} msg]} {
    show "writing the variable:" $msg
}

# Lending a book is two changes that stand or fall together: the loan is
# recorded and a copy taken off the shelf, in one transaction. When no copy
# is left the script fails, and eval undoes the loan it had recorded.
proc lend {card isbn due} {
    relvar eval {
        relvar insert Lending [list Card $card Isbn $isbn Due $due]
        relvar updateone Shelf book [list Isbn $isbn] {
            set left [expr {[tuple extract $book Copies] - 1}]
            if {$left < 0} {
                error "no copy of [tuple extract $book Title] is left"
            }
            tuple update book Copies $left
        }
    }
}

# The desk keeps an audit log of the loans, written by a trace on Lending.
# A trace changes other relvars only inside an eval of its own, which
# belongs to the change that called it: a loan that is undone takes its
# audit line with it, so the log holds only what stood.
relvar create Audit {Relation {Seq int Action string Card int Isbn string} Seq}
proc audit {operation relvarName loan} {
    relvar eval {
        relvar insert Audit [list Seq [expr {[relation cardinality $::Audit] + 1}] Action $operation \
                Card [tuple extract $loan Card] Isbn [tuple extract $loan Isbn]]
    }
    return $loan
}
relvar trace add variable Lending {insert delete} audit
show "traces on Lending:" [relvar trace info variable Lending]

lend 1001 978-0553293357 2024-06-14
lend 1002 978-0547773742 2024-06-20
if {[catch {lend 1003 978-0553293357 2024-06-21} msg]} {
    show "a third loan:" $msg
}
show "loans recorded:" [relation cardinality $Lending]
show "copies left:" [relation dict $Shelf Isbn Copies]

# At closing time the returns are booked in one transaction. A mistake
# noticed before it ends is rolled back: nothing of it remains.
relvar transaction begin
relvar delete Lending loan {[tuple extract $loan Card] == 1001}
relvar update Shelf book {[tuple extract $book Isbn] eq "978-0553293357"} {
    tuple update book Copies [expr {[tuple extract $book Copies] + 1}]
}
show "returned, not yet booked:" [relation cardinality $Lending]
relvar transaction rollback
show "after the rollback:" [relation cardinality $Lending]

# The same returns, booked for good. A transaction inside another belongs
# to it: had the outer one failed, the inner return would be undone too.
relvar eval {
    relvar eval {
        relvar deleteone Lending Card 1001 Isbn 978-0553293357
    }
    relvar updateone Shelf book {Isbn 978-0553293357} {tuple update book Copies 1}
}
show "loans at closing:" [relation body $Lending]
puts "  the audit log:"
relation foreach line $Audit -ascending Seq {
    puts [format "    %d. %-6s card %d, %s" {*}[tuple extract [relation tuple $line] Seq Action Card Isbn]]
}
show "relvars kept:" [lsort [relvar names]]

section "The records are bound together by constraints"

# Each copy of a book now has a record of its own, and constraints say how
# the records hang together. They are checked at the end of every change
# and every transaction; a change that breaks one is refused and undone.
relvar create Member {Relation {Card int Name string} Card}
relvar create Copy {Relation {CopyId int Title string} CopyId}
relvar create OnShelf {Relation {CopyId int Place string} CopyId}
relvar create OnLoan {Relation {CopyId int Card int Due string} CopyId}
relvar create Review {Relation {Card int CopyId int Stars int} {{Card CopyId}}}
relvar eval {
    relvar insert Member {Card 1001 Name Ursula} {Card 1002 Name Isaac}
    relvar insert Copy {CopyId 1 Title Foundation} {CopyId 2 Title Foundation} {CopyId 3 Title Earthsea}
    relvar insert OnShelf {CopyId 1 Place A3} {CopyId 2 Place A3} {CopyId 3 Place B1}
}

# An association: each loan refers to exactly one copy and one member; a
# copy is out on at most one loan (?), a member may have any number (*).
relvar association Lent OnLoan CopyId ? Copy CopyId 1
relvar association Borrower OnLoan Card * Member Card 1
# A partition: every copy is either on the shelf or on loan, never both.
relvar partition Whereabouts Copy CopyId OnShelf CopyId OnLoan CopyId
# A correlation: a review links one member and one copy.
relvar correlation Reviewed Review Card * Member Card CopyId * Copy CopyId
show "constraints:" [lsort [relvar constraint names]]
show "Borrower is:" [relvar constraint info Borrower]

# Lending a copy moves it from the shelf to a loan, in one transaction: in
# between, the partition does not hold, and that is allowed.
proc lendCopy {copy card due} {
    relvar eval {
        relvar deleteone OnShelf CopyId $copy
        relvar insert OnLoan [list CopyId $copy Card $card Due $due]
    }
}
lendCopy 3 1001 2024-06-20
show "on loan:" [relation list $OnLoan CopyId]
relvar insert Review {Card 1001 CopyId 3 Stars 5}

# A loan to a card nobody holds is refused, and the message says which
# tuple broke which constraint. The copy is still on the shelf.
if {[catch {lendCopy 1 1999 2024-06-21} msg]} {
    puts "  a loan to card 1999 is refused:"
    puts "    [join [split [string trim $msg] \n] "\n    "]"
}
show "copy 1 is at:" [relation list [relation restrictwith $OnShelf {$CopyId == 1}] Place]

# So is a loan recorded without taking the copy off the shelf.
if {[catch {relvar insert OnLoan {CopyId 2 Card 1002 Due 2024-06-22}} msg]} {
    puts "  a copy both on the shelf and on loan is refused:"
    puts "    [join [split [string trim $msg] \n] "\n    "]"
}

section "The new branch opens with quz::util"

# quz::util is the companion package: tables to read, data in and out,
# relvars kept in a database. The new branch's catalogue and loans arrive
# as CSV from the old system, whose card numbers have leading zeros; they
# are read as decimal numbers, and every value is checked on the way in.
package require quz::util
set booksCsv {Isbn,Title,Author,Year
978-0441478125,The Left Hand of Darkness,Ursula K. Le Guin,1969
978-0553293357,"Foundation",Isaac Asimov,1951
978-0345391803,"The Hitchhiker's Guide to the Galaxy",Douglas Adams,1979
978-0547773742,"A Wizard of Earthsea",Ursula K. Le Guin,1968
}
set loansCsv {Card,Isbn,Due
0042,978-0553293357,2024-07-01
0042,978-0547773742,2024-07-03
0108,978-0441478125,2024-07-02
}
namespace eval Branch {}
relvar create Branch::Books {Relation {Isbn string Title string Author string Year int} Isbn}
relvar create Branch::Loans {Relation {Card int Isbn string Due string} {{Card Isbn}}}
relvar set Branch::Books [quz::util::fromCsv {Isbn string Title string Author string Year int} Isbn $booksCsv]
relvar set Branch::Loans [quz::util::fromCsv {Card int Isbn string Due string} {{Card Isbn}} $loansCsv]
show "cards with loans:" [relation list [relation project $Branch::Loans Card]]

# A bad row names itself, its attribute and the attribute's type.
catch {quz::util::fromCsv {Card int Isbn string Due string} {{Card Isbn}} "Card,Isbn,Due\nx1,978-0553293357,soon\n"} msg
show "a bad row:" $msg

# Who has which book, as a table for the desk's screen.
set out [relation project [relation join $Branch::Loans $Branch::Books] Card Title Due]
puts [quz::util::table $out -sort {Card Due}]
puts [quz::util::table $Branch::Books -types 1 -width 20 -limit 2]

# The relvars are saved to a SQLite file and loaded into a new interpreter,
# as the branch's next morning would find them.
set tmpDir [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}]
set file [file join $tmpDir quz-tour-[pid].db]
file delete $file
show "saved:" [quz::util::save $file -relvars {Branch::Books Branch::Loans}]
set tomorrow [interp create]
$tomorrow eval [list set auto_path $auto_path]
$tomorrow eval {package require quz::util}
show "loaded:" [$tomorrow eval [list quz::util::load $file]]
show "the same loans:" [relation is $Branch::Loans == [$tomorrow eval {set ::Branch::Loans}]]
interp delete $tomorrow
file delete $file

section "A picture of the records"

# schema draws the relvars with their attributes, the identifiers marked *,
# and the constraints between them: an association is an arrow with its
# multiplicities at its ends, the partition a box that joins its subsets to
# the superset, the correlation a pair of dashed arrows. Graphviz's dot
# renders the picture; where it is not installed, the DOT text is written
# instead, for any Graphviz tool to render later.
set picture [file join $tmpDir quz-tour-schema.svg]
try {
    quz::util::schema -format svg -file $picture
    show "the schema, drawn:" $picture
} trap {QUZ util schema NO_GRAPHVIZ} {} {
    set picture [file rootname $picture].dot
    quz::util::schema -file $picture
    puts "  Graphviz's dot is not installed: the picture is left as DOT text."
    show "the schema, as DOT:" $picture
}

puts ""
puts "That was a morning at the library."
exit 0
