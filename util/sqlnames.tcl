# sqlnames.tcl --
#
#     The names that saved relvars get in a database, made to be typed by
#     SQL users: tables for relvars and columns for attributes in lower
#     case, with "::" written "__", each kept apart from its neighbours and
#     within the length that PostgreSQL keeps. The names are quoted all the
#     same wherever they enter SQL.

namespace eval ::quz::util {
    # The ASCII letters and their lower case: PostgreSQL folds these, and no
    # others, in a name typed without quotes, and SQLite tells no names
    # apart that differ in them alone.
    variable asciiLower [concat {*}[lmap letter [split ABCDEFGHIJKLMNOPQRSTUVWXYZ ""] {
        list $letter [string tolower $letter]
    }]]
    # PostgreSQL cuts longer names.
    variable sqlNameBytes 63
    # The tables that describe a save, and the one naming an attachment's
    # holder.
    variable packageTables {quz_relvars quz_constraints quz_columns quz_holder}
}

# ::quz::util::SqlForm --
#     A name as SQL users would type it: its ASCII letters in lower case,
#     each "::" written "__".
proc ::quz::util::SqlForm {name} {
    variable asciiLower
    string map [list :: __ {*}$asciiLower] $name
}

# ::quz::util::SqlNames --
#     SQL names for a list of names, in their order: each its SQL form when
#     that is free and fits in 63 bytes, else the form cut to fit with the
#     first free suffix _1, _2, ... A name is free when it is none of the
#     names taken and none given to another name of the list. The names
#     whose SQL form is the name itself choose first, so that product_1
#     keeps its name beside a Product that clashes with product.
proc ::quz::util::SqlNames {names taken} {
    set used [dict create]
    foreach name $taken {
        dict set used $name {}
    }
    set forms [lmap name $names {SqlForm $name}]
    set chosen [lrepeat [llength $names] {}]
    foreach exact {1 0} {
        set index -1
        foreach name $names form $forms {
            incr index
            if {($name eq $form) == $exact} {
                set sqlName [FreeSqlName $form $used]
                dict set used $sqlName {}
                lset chosen $index $sqlName
            }
        }
    }
    return $chosen
}

# ::quz::util::FreeSqlName --
#     A SQL form itself when it is free (not a key of the dict used) and
#     fits, else the first free numbered one; an empty form (of an
#     attribute named by the empty string), which PostgreSQL refuses as a
#     name, is always numbered.
proc ::quz::util::FreeSqlName {form used} {
    variable sqlNameBytes
    if {$form ne "" && ![dict exists $used $form] && [Utf8Length $form] <= $sqlNameBytes} {
        return $form
    }
    for {set number 1} {1} {incr number} {
        set suffix _$number
        set sqlName [CutToBytes $form [expr {$sqlNameBytes - [string length $suffix]}]]$suffix
        if {![dict exists $used $sqlName]} {
            return $sqlName
        }
    }
}

proc ::quz::util::Utf8Length {text} {
    string length [encoding convertto utf-8 $text]
}

# ::quz::util::CutToBytes --
#     The longest beginning of a text whose UTF-8 form has at most bytes
#     bytes: cut between characters, never inside one.
proc ::quz::util::CutToBytes {text bytes} {
    while {[Utf8Length $text] > $bytes} {
        set text [string range $text 0 end-1]
    }
    return $text
}
