# Draws one sampled start on the 2 GiB machine (run.sh --machine vm): the
# program's steps and the game stand-in's load as bands, free memory, page
# cache, swap used and the data file's pages in the cache, on one time axis.
# Makes the PNG named by out, in a second.
# gnuplot -e "data='timeline.dat'; out='timeline-2g.png'; title='...'" timeline-vm.gp
set terminal pngcairo size 960,480 font "sans,10"
set output out
gib(kib) = kib / 1048576.0
top = 2.0
set xrange [0:*]
set yrange [0:top]
set xlabel "seconds"
set ylabel "GiB"
set key outside bottom center horizontal maxcols 4
set grid ytics
set title title
band(s) = column(2) == s ? top : 1/0
# A band runs from its sample to the next one.
start = "($1 + $8 / 2)"
set style fill solid noborder
plot data using @start:(band(1)):8 with boxes fillcolor rgb "#f4d7a8" title "Initializing memory", \
     data using @start:(band(2)):8 with boxes fillcolor rgb "#c9e3f5" title "Reading files", \
     data using @start:(band(3)):8 with boxes fillcolor rgb "#d5ecd0" title "Launching the game", \
     data using @start:(band(4)):8 with boxes fillcolor rgb "#e3d3ef" title "the game loads", \
     data using @start:(band(5)):8 with boxes fillcolor rgb "#ececec" title "back to the browser", \
     data using 1:(gib($3)) with lines linewidth 2 linecolor rgb "#b03030" title "free memory (MemFree)", \
     data using 1:(gib($4)) with lines linewidth 1 dashtype 2 linecolor rgb "#505050" title "page cache (Cached)", \
     data using 1:(gib($6)) with lines linewidth 2 linecolor rgb "#d08000" title "swap used", \
     data using 1:(gib($7)) with lines linewidth 2 linecolor rgb "#2050b0" title "data file in the cache"
