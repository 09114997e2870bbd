# schema.tcl --
#
#     A picture of relvars and the constraints among them, written in
#     Graphviz's DOT language and, on request, rendered as SVG or PNG by
#     Graphviz's dot program. Names reach the DOT text only inside HTML-like
#     labels, escaped there; the nodes are known by numbered names of their
#     own, so that no relvar or attribute name can break the DOT syntax.

namespace eval ::quz::util {
    variable schemaOptions {-relvars {} -file {} -format dot}
    # The characters that HTML-like labels cannot hold as they are: XML's
    # markup characters as entities; a backslash doubled, since Graphviz
    # reads \N, \G and the like in label text as the node's name, the
    # graph's and so on, and \\ as one backslash; control characters
    # (which XML refuses) as their pictures from the Control Pictures block.
    variable labelEscapes [apply {{} {
        set map {& &amp; < &lt; > &gt; \" &quot; \\ \\\\}
        for {set code 0} {$code < 32} {incr code} {
            lappend map [format %c $code] [format %c [expr {0x2400 + $code}]]
        }
        lappend map \x7f \u2421
    }}]
}

proc ::quz::util::schema {args} {
    variable schemaOptions
    set options [Options $schemaOptions $args]
    set format [dict get $options -format]
    set fileName [dict get $options -file]
    if {$format ni {dot svg png}} {
        Fail schema BAD_OPTION "-format must be dot, svg or png" $format
    }
    if {$format ne "dot" && $fileName eq ""} {
        Fail schema BAD_OPTION "-format $format needs a -file to write" $format
    }
    set relvars [RelvarNames [dict get $options -relvars]]
    set text [SchemaDot $relvars [ConstraintsWithin $relvars]]
    if {$format ne "dot"} {
        RenderDot $text $format $fileName
    } elseif {$fileName ne ""} {
        WriteText $fileName $text
    }
    return $text
}

# ::quz::util::ConstraintsWithin --
#     The descriptions of the constraints that name only relvars among the
#     given ones, in the order of their names.
proc ::quz::util::ConstraintsWithin {relvars} {
    set definitions {}
    foreach name [lsort [::quz::relvar constraint names]] {
        set definition [::quz::relvar constraint info $name]
        set outside [lmap relvar [ConstraintRelvars $definition] {
            expr {$relvar in $relvars ? [continue] : $relvar}
        }]
        if {$outside eq ""} {
            lappend definitions $definition
        }
    }
    return $definitions
}

# ::quz::util::SchemaDot --
#     The DOT text of the picture: relvar n is node rn, the node of the
#     constraint described n-th (a partition's) is cn. Arrows point up, to
#     the relvars referred to.
proc ::quz::util::SchemaDot {relvars definitions} {
    set lines {
        "digraph schema \{"
        "    graph \[rankdir=BT nodesep=0.4 ranksep=0.8\]"
        "    node \[shape=plain fontname=\"Helvetica\" fontsize=11\]"
        "    edge \[fontname=\"Helvetica\" fontsize=10 labelfontsize=11 labelfontcolor=\"#1f4e9a\" labeldistance=1.6\]"
    }
    set nodes {}
    foreach name $relvars {
        dict set nodes $name r[dict size $nodes]
        lappend lines "    [dict get $nodes $name] \[label=<[RelvarLabel $name]>\]"
    }
    set number 0
    foreach definition $definitions {
        lappend lines {*}[ConstraintLines c$number $nodes $definition]
        incr number
    }
    lappend lines "\}"
    return [join $lines \n]\n
}

# ::quz::util::RelvarLabel --
#     A relvar's box: its name, then a row per attribute with its identifier
#     marks and its type.
proc ::quz::util::RelvarLabel {name} {
    lassign [::quz::relation heading [::quz::relvar set $name]] - attrs ids
    set rows [list "<tr><td colspan=\"2\" bgcolor=\"#dce6f0\"><b>[LabelText [ShortName $name]]</b></td></tr>"]
    foreach {attr type} $attrs {
        lappend rows "<tr><td align=\"left\">[LabelText $attr[IdMarks $attr $ids]]</td><td align=\"left\">[LabelText $type]</td></tr>"
    }
    return "<table border=\"0\" cellborder=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n        [join $rows "\n        "]\n    </table>"
}

# ::quz::util::ConstraintLines --
#     The DOT statements of a constraint. An association is an edge from the
#     referring relvar to the one it refers to; at the referring end stands
#     the first multiplicity (how many referring tuples one referred-to tuple
#     may have), at the other the second. A partition is a node of its own
#     (named id), each subset joined to it and it to the superset. A
#     correlation is a dashed edge from the correlation relvar to each relvar
#     that it correlates, its multiplicity at the correlation's end.
proc ::quz::util::ConstraintLines {id nodes definition} {
    set kind [lindex $definition 0]
    set arguments [ConstraintArguments $definition]
    set label [LabelText [ShortName [dict get $arguments name]]]
    switch -- $kind {
        association {
            # The usage of relvar association names the first multiplicity
            # refToSpec and the second refrngSpec.
            dict with arguments {
                return [list [Edge $nodes $refrngRelvar $refToRelvar \
                    "label=<$label> taillabel=\"$refToSpec\" headlabel=\"$refrngSpec\""]]
            }
        }
        partition {
            set lines [list "    $id \[shape=box style=rounded label=<$label>\]"]
            foreach {argument relvar} $arguments {
                if {$argument eq "sub"} {
                    lappend lines "    [dict get $nodes $relvar] -> $id \[arrowhead=none\]"
                }
            }
            lappend lines "    $id -> [dict get $nodes [dict get $arguments super]] \[arrowhead=empty\]"
            return $lines
        }
        correlation {
            # The option stands right after the word, before the arguments.
            if {[lindex $definition 1] eq "-complete"} {
                append label " (complete)"
            }
            dict with arguments {
                return [list \
                    [Edge $nodes $corrRelvar $relvar1 "label=<$label> taillabel=\"$spec1\" headlabel=\"1\" style=dashed"] \
                    [Edge $nodes $corrRelvar $relvar2 "label=<$label> taillabel=\"$spec2\" headlabel=\"1\" style=dashed"]]
            }
        }
    }
}

# ::quz::util::Edge --
#     The DOT statement of an edge between the nodes of two relvars.
proc ::quz::util::Edge {nodes from to attributes} {
    return "    [dict get $nodes $from] -> [dict get $nodes $to] \[$attributes\]"
}

# ::quz::util::ShortName --
#     A relvar's or a constraint's name as the picture shows it: without
#     the leading :: of the global namespace.
proc ::quz::util::ShortName {name} {
    string range $name 2 end
}

# ::quz::util::LabelText --
#     A text as the content of an HTML-like label shows it.
proc ::quz::util::LabelText {text} {
    variable labelEscapes
    string map $labelEscapes $text
}

# ::quz::util::RenderDot --
#     Renders DOT text into a file with Graphviz's dot, in its output format
#     (svg, png). The program is run with an argument list: the file name
#     goes as part of the word -o..., which Tcl reads as no redirection.
proc ::quz::util::RenderDot {text format fileName} {
    set dot [auto_execok dot]
    if {$dot eq ""} {
        Fail schema NO_GRAPHVIZ "Graphviz's dot program is not installed" dot
    }
    set pipe [open |[list {*}$dot -T$format -o$fileName 2>@1] r+]
    # Writing fails when dot has ended early; its messages are then lost.
    set failed [catch {
        fconfigure $pipe -encoding utf-8
        puts -nonewline $pipe $text
        close $pipe write
        read $pipe
    } output]
    if {[catch {close $pipe}] || $failed} {
        Fail schema RENDER_FAILED "dot could not render the picture" [string trim $output]
    }
}
