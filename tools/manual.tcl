# manual.tcl --
#
#     Renders the manual, written once in tcllib's doctools (doc/*.man), as
#     man pages or as Markdown:
#
#         tclsh tools/manual.tcl nroff outDir page.man ...
#         tclsh tools/manual.tcl markdown outDir page.man ...
#
#     nroff writes outDir/NAME.n, NAME being the name that the page gives
#     itself (quz::tuple.n, so that "man n quz::tuple" finds it); markdown
#     writes outDir/ROOT.md beside the source's file name (tuple.md).
#     Sourced with no arguments, it only defines the procedures.

if {[catch {package require doctools}]} {
    puts stderr "the manual is rendered with tcllib's doctools: install tcllib (tools/deps.sh does)"
    exit 1
}

namespace eval manual {
    variable formatters 0
}

# The text of a file, read in UTF-8.
proc manual::read {file} {
    set f [open $file]
    fconfigure $f -encoding utf-8
    set text [::read $f]
    close $f
    return $text
}

# The page of file $source in $format (nroff or markdown), and the warnings
# that doctools gave, as a two-element list. In Markdown a link to an SVG
# file ([uri picture.svg label] in doctools, which has no markup for SVG
# images) shows the picture.
proc manual::render {format source} {
    variable formatters
    set dt [doctools::new manual::dt[incr formatters] -format $format -file [file tail $source]]
    set text [$dt format [read $source]]
    set warnings [$dt warnings]
    $dt destroy
    if {$format eq "markdown"} {
        regsub -all {\[([^]]*)\]\(([^)]*\\\.svg)\)} $text {![\1](\2)} text
    }
    list $text $warnings
}

# The name of the output file of $source in $format.
proc manual::outputName {format source} {
    if {$format eq "markdown"} {
        return [file rootname [file tail $source]].md
    }
    if {![regexp {\[manpage_begin\s+(\S+)\s} [read $source] - name]} {
        error "$source: no manpage_begin"
    }
    return $name.n
}

if {[llength $argv] > 0} {
    lassign $argv format outDir
    file mkdir $outDir
    set failed 0
    foreach source [lrange $argv 2 end] {
        lassign [manual::render $format $source] text warnings
        foreach warning $warnings {
            puts stderr "$source: $warning"
            set failed 1
        }
        set f [open [file join $outDir [manual::outputName $format $source]] w]
        fconfigure $f -encoding utf-8
        puts -nonewline $f $text
        close $f
    }
    exit $failed
}
