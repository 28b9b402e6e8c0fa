# The apply's cost against the number of entries, for handover and for the
# floor of needed system calls: the Linux build (CPU time) and the Windows
# build under Wine (wall time). bench/run.sh calls it with the variables
# native, wine (data files of "N apply_ms floor_ms" lines) and out.
# Both axes are logarithmic: a straight line of slope 1 is linear growth.
set terminal svg size 800,420 font "sans,12" background "white"
set output out
set multiplot layout 1,2 title "Applying a list of N staged files on tmpfs"
set key top left
set grid
set logscale xy
set xrange [400:25000]
set xtics ("500" 500, "1k" 1000, "2k" 2000, "5k" 5000, "10k" 10000, "20k" 20000)
set xlabel "entries"
set ylabel "ms per apply"
set title "Linux build, CPU time"
plot native using 1:2 with linespoints lw 2 pt 7 lc rgb "#c0392b" title "handover", \
     native using 1:3 with linespoints lw 2 pt 5 lc rgb "#2471a3" title "floor"
set title "Windows build under Wine, wall time"
if (system("test -s '".wine."' && echo 1") eq "1") {
  plot wine using 1:2 with linespoints lw 2 pt 7 lc rgb "#c0392b" title "handover", \
       wine using 1:3 with linespoints lw 2 pt 5 lc rgb "#2471a3" title "floor"
} else {
  unset key
  unset logscale y
  set label 1 "not measured" at graph 0.5, graph 0.5 center
  plot [] [0:1] 1/0 notitle
}
unset multiplot
