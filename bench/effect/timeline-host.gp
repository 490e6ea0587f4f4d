# Draws one sampled run of the program (run.sh --machine host): its steps as
# bands, the machine's free memory and page cache, and how much of the data
# file sits in the cache, on one time axis. Makes the PNG named by out, in
# a second.
# gnuplot -e "data='timeline.dat'; out='timeline.png'; datamib=1024" timeline-host.gp
set terminal pngcairo size 960,480 font "sans,10"
set output out
gib(kib) = kib / 1048576.0
stats data using 4 nooutput name "cached"
stats data using 3 nooutput name "free"
top = gib(free_max) > datamib / 1024.0 ? gib(free_max) * 1.25 : datamib / 1024.0 * 1.25
set xrange [0:*]
set yrange [0:top]
set y2range [gib(cached_min) - 0.5:gib(cached_min) - 0.5 + top]
set xlabel "seconds since the program started"
set ylabel "GiB"
set y2label "page cache, GiB"
set ytics nomirror
set y2tics
set key outside bottom center horizontal maxcols 3
set grid ytics
set title "One run of preloader.exe under Wine: the memory step takes 1.25 GiB and gives it back; the reading step caches the data file"
# One box a sample, as wide as the time between samples.
band(s) = column(2) == s ? top : 1/0
set boxwidth 0.15 absolute
set style fill solid noborder
plot data using 1:(band(1)) with boxes fillcolor rgb "#f4d7a8" title "Initializing memory", \
     data using 1:(band(2)) with boxes fillcolor rgb "#c9e3f5" title "Reading files", \
     data using 1:(band(3)) with boxes fillcolor rgb "#d5ecd0" title "Launching the game", \
     data using 1:(gib($3)) with lines linewidth 2 linecolor rgb "#b03030" title "free memory (MemFree)", \
     data using 1:(gib($6)) with lines linewidth 2 linecolor rgb "#2050b0" title "data file in the cache", \
     data using 1:(gib($4)) axes x1y2 with lines linewidth 1 dashtype 2 linecolor rgb "#505050" title "page cache (Cached), right axis"
