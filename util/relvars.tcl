# relvars.tcl --
#
#     What saving and dumping relvars share: the relvars asked for, the
#     names that may be kept, the constraints among them, and rebuilding
#     relvars and constraints from their descriptions with everything undone
#     when a step (or a progress command called meanwhile) fails.

namespace eval ::quz::util {
    # The globals that Tcl itself reads or writes.
    variable tclGlobals {::errorInfo ::errorCode ::env ::argv ::argv0 ::argc ::tcl_* ::auto_*}
    # Explicit relvar transactions begun less those ended, while an eval
    # trace counts them.
    variable transactionChange 0
    # Each kind of constraint by the word of its creating subcommand: the
    # options that may come first, then its arguments in order, named as
    # in the subcommand's usage, and the pair that follows them once more
    # for each further subset of a partition; and which arguments name
    # relvars. A constraint info result is the word and these arguments.
    variable constraintKinds {
        association {
            options {}
            arguments {name refrngRelvar refrngAttrList refToSpec refToRelvar refToAttrList refrngSpec}
            repeated {}
            relvars {refrngRelvar refToRelvar}
        }
        partition {
            options {}
            arguments {name super super-attrs sub sub-attrs}
            repeated {sub sub-attrs}
            relvars {super sub}
        }
        correlation {
            options {-complete}
            arguments {name corrRelvar corr-attr-list1 spec1 relvar1 attr-list1
                corr-attr-list2 spec2 relvar2 attr-list2}
            repeated {}
            relvars {corrRelvar relvar1 relvar2}
        }
    }
}

# ::quz::util::RelvarNames --
#     The fully qualified names of the relvars asked for (all when none
#     are), each once, in the order first asked for.
proc ::quz::util::RelvarNames {names} {
    if {$names eq ""} {
        return [lsort [::quz::relvar names]]
    }
    set paths {}
    foreach name $names {
        set path [uplevel #0 [list ::quz::relvar path $name]]
        if {$path ni $paths} {
            lappend paths $path
        }
    }
    return $paths
}

# ::quz::util::CheckKeptName --
#     A relvar name that save may write and load may create: fully qualified
#     in canonical form (separators of two colons, none at the end), not an
#     array element's name, outside the namespaces of Tcl and quz, and none of
#     the globals that Tcl reads or writes.
proc ::quz::util::CheckKeptName {command name} {
    variable tclGlobals
    if {![string match ::* $name]} {
        Fail $command BAD_NAME "relvar name is not fully qualified" $name
    }
    if {[regexp {:::|::$} $name]} {
        Fail $command BAD_NAME "relvar name is not in canonical form" $name
    }
    if {[string first ( [namespace tail $name]] >= 0} {
        Fail $command BAD_NAME "relvar name names an array element" $name
    }
    if {[string match ::quz::* $name] || [string match ::tcl::* $name]} {
        Fail $command RESERVED_NAME "relvar name lies in a namespace of Tcl or quz" $name
    }
    foreach pattern $tclGlobals {
        if {[string match $pattern $name]} {
            Fail $command RESERVED_NAME "relvar name is a variable of Tcl's own" $name
        }
    }
}

# ::quz::util::CheckNewNames --
#     The names of the relvars that a load is to create: names that save
#     may write, of no relvar and no variable yet (also none that is only
#     declared in its namespace).
proc ::quz::util::CheckNewNames {command names} {
    set relvars [::quz::relvar names]
    foreach name $names {
        CheckKeptName $command $name
        if {$name in $relvars} {
            Fail $command NAME_IN_USE "relvar name is taken by an existing relvar" $name
        }
        # info vars reads the last component as a pattern.
        set tail [string map {\\ \\\\ * \\* ? \\? [ \\[ ] \\]} [namespace tail $name]]
        if {[info vars [namespace qualifiers $name]::$tail] ne ""} {
            Fail $command NAME_IN_USE "relvar name is taken by an existing variable" $name
        }
    }
}

# ::quz::util::ConstraintArguments --
#     A constraint description (as constraint info gives it: the creating
#     subcommand's word and arguments) as a list of argument names and
#     values in order, named as constraintKinds names them, options left
#     out; each subset of a partition gives a sub and a sub-attrs.
proc ::quz::util::ConstraintArguments {definition} {
    variable constraintKinds
    set words [lassign $definition kind]
    set layout [dict get $constraintKinds $kind]
    while {[lindex $words 0] in [dict get $layout options]} {
        set words [lrange $words 1 end]
    }
    set names [dict get $layout arguments]
    set arguments {}
    foreach word $words {
        if {$names eq ""} {
            set names [dict get $layout repeated]
        }
        set names [lassign $names name]
        lappend arguments $name $word
    }
    return $arguments
}

# ::quz::util::ConstraintRelvars --
#     The relvars that a constraint description names, in argument order.
proc ::quz::util::ConstraintRelvars {definition} {
    variable constraintKinds
    set relvarArguments [dict get $constraintKinds [lindex $definition 0] relvars]
    set relvars {}
    foreach {name word} [ConstraintArguments $definition] {
        if {$name in $relvarArguments} {
            lappend relvars $word
        }
    }
    return $relvars
}

# ::quz::util::Constraints --
#     The descriptions of the constraints among the relvars: every
#     constraint that names one of them must name only relvars among them,
#     or it could not come back.
proc ::quz::util::Constraints {command relvars} {
    set definitions {}
    foreach name [lsort [::quz::relvar constraint names]] {
        set definition [::quz::relvar constraint info $name]
        set named [ConstraintRelvars $definition]
        set outside [lmap relvar $named {expr {$relvar in $relvars ? [continue] : $relvar}}]
        if {[llength $outside] == [llength $named]} {
            continue
        }
        if {$outside ne ""} {
            Fail $command CONSTRAINT_OUTSIDE "constraint $name also names a relvar that is not kept" [lindex $outside 0]
        }
        lappend definitions $definition
    }
    return $definitions
}

# ::quz::util::Rebuild --
#     Creates relvars (name and heading pairs) and constraints, then calls
#     fill (a command prefix) inside one relvar eval, which undoes what fill
#     changed when it fails. When any step fails, every constraint, relvar
#     and namespace created here is removed again and the error is passed
#     on.
proc ::quz::util::Rebuild {relvars definitions fill} {
    set spaces {}
    set created {}
    set constraints {}
    try {
        foreach {name heading} $relvars {
            # The outermost missing namespace: deleting it deletes the rest.
            set missing ""
            for {set space [namespace qualifiers $name]} {$space ne "" && ![namespace exists $space]} \
                    {set space [namespace qualifiers $space]} {
                set missing $space
            }
            if {$missing ne ""} {
                lappend spaces $missing
                namespace eval [namespace qualifiers $name] {}
            }
            ::quz::relvar create $name $heading
            lappend created $name
        }
        foreach definition $definitions {
            ::quz::relvar {*}$definition
            set name [dict get [ConstraintArguments $definition] name]
            lappend constraints [::quz::relvar constraint path $name]
        }
        ::quz::relvar eval $fill
    } on error {message options} {
        # A -progress command may have deleted some of the constraints.
        set existing [::quz::relvar constraint names]
        set constraints [lmap name $constraints {expr {$name in $existing ? $name : [continue]}}]
        if {$constraints ne ""} {
            ::quz::relvar constraint delete {*}$constraints
        }
        ::quz::relvar unset {*}$created
        foreach space $spaces {
            if {[namespace exists $space]} {
                namespace delete $space
            }
        }
        return -options $options $message
    }
    return [dict keys $relvars]
}

# ::quz::util::GuardedProgress --
#     Calls the -progress command of a load (or of another caller: the
#     command named in its errors) at global level with the rows done
#     and the total. It runs inside the load's relvar eval, which it cannot
#     end, and in which no relvar can be created or unset; it may change
#     relvars there. The load fails when the command fails, leaves a
#     transaction open that it began (which is rolled back first), or
#     deletes a constraint.
proc ::quz::util::GuardedProgress {caller command done total} {
    variable transactionChange 0
    set constraints [::quz::relvar constraint names]
    ::quz::relvar trace add eval ::quz::util::CountTransaction
    set failed [catch {uplevel #0 [list {*}$command $done $total]} message]
    ::quz::relvar trace remove eval ::quz::util::CountTransaction
    for {set open $transactionChange} {$open > 0} {incr open -1} {
        ::quz::relvar transaction rollback
    }
    if {$failed} {
        Fail $caller PROGRESS_FAILED "-progress command failed" $message
    }
    if {$transactionChange != 0} {
        Fail $caller PROGRESS_CHANGED "-progress command left a relvar transaction open" $command
    }
    set existing [::quz::relvar constraint names]
    foreach name $constraints {
        if {$name ni $existing} {
            Fail $caller PROGRESS_CHANGED "-progress command deleted a constraint" $name
        }
    }
}

# ::quz::util::CountTransaction --
#     An eval trace that counts the explicit relvar transactions begun less
#     those ended: no subcommand gives the depth of the transactions, and an
#     eval trace is told of each begin and end.
proc ::quz::util::CountTransaction {- event level} {
    variable transactionChange
    incr transactionChange [expr {$event eq "begin" ? 1 : -1}]
}
