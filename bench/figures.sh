#!/usr/bin/env bash
# Every figure of the effect and pace measurements, made from the kept
# results alone (bench/results: pace.tsv, effect.tsv, effect-steps.tsv,
# timeline-2g.tsv, effect-host.tsv, timeline-host.tsv, clock.tsv,
# lowmem.tsv, appended by bench/pace/run.sh, bench/effect/run.sh,
# systems/vm/check-clock.sh and tests/lowmem/lowmem.sh --keep):
# rewrites each block between "<!-- figures NAME -->" and "<!-- /figures -->"
# in README.md and docs/BENCHMARKS.md, and draws docs/timeline-2g.png and
# docs/timeline.png with gnuplot. No root, no virtual machine, no network;
# seconds. Fails when a table has no block in the docs or a block no table.
# tests/figures_check.sh runs it on a copy and compares.
#   bash bench/figures.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
results=bench/results
blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT

# Shared by the tables: columns by name, and median (min to max).
lib='
function columns(   i) { for (i = 1; i <= NF; i++) col[$i] = i }
function v(name) { return $(col[name]) }
# "median (min to max)" of the numbers in list (space-separated), each
# printed with format f.
function stats(list, f,   n, x, i, j, t, m) {
    n = split(list, x, " ")
    if (n == 0) return "–"
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && x[j - 1] + 0 > x[j] + 0; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
    m = sprintf(f, x[int((n + 1) / 2)])
    return n == 1 ? m : m " (" sprintf(f, x[1]) " to " sprintf(f, x[n]) ")"
}
function median(list,   n, x, i, j, t) {
    n = split(list, x, " ")
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && x[j - 1] + 0 > x[j] + 0; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
    return x[int((n + 1) / 2)]
}
function minimum(list,   n, x, i, m) {
    n = split(list, x, " "); m = x[1]
    for (i = 2; i <= n; i++) if (x[i] + 0 < m + 0) m = x[i]
    return m
}
function maximum(list,   n, x, i, m) {
    n = split(list, x, " "); m = x[1]
    for (i = 2; i <= n; i++) if (x[i] + 0 > m + 0) m = x[i]
    return m
}
function add(a, key, value) { a[key] = (key in a) ? a[key] " " value : value }
function disk_name(d) { return d == "hdd" ? "hard disk" : d == "ssd" ? "SSD" : "as it is" }
function reads(s,   p) { p = s; sub(/:.*/, "", p); return p == "sweep" ? "all, in order" : substr(p, 8) " %, scattered" }
function browser(s) { return s ~ /:browser$/ ? "open" : "closed" }
# What was stretched with the guest'"'"'s pace beyond the disk: the program'"'"'s
# re-read period (a build of its own) and how often watch_run.exe looked.
function stretched(   s) {
    s = v("rewarm_ms") == 10000 ? "" : sprintf(", the program re-reading every %g s", v("rewarm_ms") / 1000)
    return v("poll_ms") == 20 ? s : s sprintf(", watched every %g ms", v("poll_ms"))
}
'

# The pace: per run of bench/pace/run.sh (date and commit), each figure
# natively and per mode, median (min to max) and the fastest run against the
# fastest native one; K, the median of those ratios (the launch less the
# stand-in launcher's fixed second); then each mode's fastest runs divided
# by its K beside native's.
pace() {
    awk -F'\t' "$lib"'
    NR == 1 { columns(); next }
    {
        run = v("date") ", commit " v("commit") ", " v("host") ", " v("wine")
        if (!(run in seen)) { seen[run] = 1; runs[++nruns] = run }
        m = v("mode")
        if (!((run, m) in seenmode)) { seenmode[run, m] = 1; if (m != "native") modes[run] = modes[run] " " m }
        f = v("figure")
        if (f == "exit") next
        add(ms, run SUBSEP m SUBSEP f, v("ms") / 1000)
        if (f == "launching") add(ms, run SUBSEP m SUBSEP "launch_work", v("ms") / 1000 - 1)
        if (v("late_pct") != "-") add(late, run SUBSEP m, v("late_pct"))
    }
    END {
        names["wine_start"] = "a Wine process'"'"'s start"; names["memory"] = "the memory step"
        names["reading"] = "the reading step"; names["launching"] = "the launch (the launcher waits 1 s)"
        names["launch_work"] = "the launch, less that second"; names["game_warm"] = "the game stand-in'"'"'s warm start"
        split("wine_start memory reading launching launch_work game_warm", order, " ")
        split("wine_start memory reading launch_work game_warm", kfigures, " ")
        for (r = 1; r <= nruns; r++) {
            run = runs[r]
            nm = split(modes[run], mode, " ")
            printf "%s; seconds, median (min to max):\n\n", run
            printf "| | native |"; for (i = 1; i <= nm; i++) printf " %s | ratio |", mode[i]; print ""
            printf "|---|---|"; for (i = 1; i <= nm; i++) printf "---|---|"; print ""
            for (o = 1; o <= 6; o++) {
                f = order[o]
                printf "| %s | %s |", names[f], stats(ms[run, "native", f], "%.3f")
                for (i = 1; i <= nm; i++)
                    printf " %s | %.2f |", stats(ms[run, mode[i], f], "%.3f"),
                        minimum(ms[run, mode[i], f]) / minimum(ms[run, "native", f])
                print ""
            }
            for (i = 1; i <= nm; i++) {
                list = ""
                for (o = 1; o <= 5; o++)
                    list = list " " minimum(ms[run, mode[i], kfigures[o]]) / minimum(ms[run, "native", kfigures[o]])
                K[i] = sprintf("%.2f", median(list))
            }
            printf "\n"
            printf "| at its K | native, fastest |"; for (i = 1; i <= nm; i++) printf " %s / %s | off by |", mode[i], K[i]; print ""
            printf "|---|---|"; for (i = 1; i <= nm; i++) printf "---|---|"; print ""
            for (o = 1; o <= 6; o++) {
                f = order[o]
                n = minimum(ms[run, "native", f])
                printf "| %s | %.3f |", names[f], n
                for (i = 1; i <= nm; i++) {
                    fixed = f == "launching" ? 1 : 0
                    p = (minimum(ms[run, mode[i], f]) - fixed) / K[i] + fixed
                    printf " %.3f | %+.0f %% |", p, (p - n) / n * 100
                }
                print ""
            }
            printf "\n"
            for (i = 1; i <= nm; i++)
                printf "%s: K = %s; the guest late by %s %% of the time between two of its lines (median, min to max)\n",
                    mode[i], K[i], stats(late[run, mode[i]], "%.1f")
            if (r < nruns) print ""
        }
    }' "$results/pace.tsv"
}

# The game's starts on the 2 GiB machine, per pace (shift and K), a row
# per setting and kind of start, a PC's seconds (the guest's divided by
# K). Marks a start late by more than 5 % or with an exit code not 0.
effect() {
    awk -F'\t' "$lib"'
    NR == 1 { columns(); next }
    {
        k = v("K")
        cpus = v("cpus") == 1 ? "one processor" : v("cpus") " processors"
        pace = v("shift") == "-" ? "TCG, " cpus ", K " k : sprintf("one clock at %d ns an instruction, %s, K %s", 2 ^ v("shift"), cpus, k)
        pace = pace stretched()
        if (!(pace in seen)) { seen[pace] = 1; paces[++npaces] = pace }
        row = v("disk") SUBSEP v("swap_mib") SUBSEP v("scenario") SUBSEP v("kind")
        if (!((pace, row) in seenrow)) { seenrow[pace, row] = 1; rows[pace] = rows[pace] "|" row }
        key = pace SUBSEP row
        add(ready, key, v("ready_ms") / 1000 / k)
        add(wait, key, (v("first_ms") + v("ready_ms")) / 1000 / k)
        # A game that failed before it was ready has none of its own figures.
        if (v("game_s") != "-") add(fromdisk, key, v("from_disk_mib"))
        add(requests, key, v("requests")); add(mib, key, v("kib") / 1024); add(busy, key, v("busy_ms") / 1000 / k)
        if (v("game_model_s") != "-") add(model, key, v("game_model_s"))
        if (v("game_s") != "-") { add(swin, key, v("swapped_in_pages") * 4 / 1024); add(swout, key, v("swapped_out_pages") * 4 / 1024) }
        if (v("back_ms") != "-") { add(back, key, v("back_ms") / k); add(faults, key, v("back_faults")) }
        if (v("late_pct") != "-") add(late, key, v("late_pct"))
        if (v("late_pct") != "-" && v("late_pct") > 5) marks[key]++
        if (v("game_exit") != 0) marks[key]++
        runs[key]++
        dates[pace] = dates[pace] (index(dates[pace], v("date")) ? "" : " " v("date"))
    }
    END {
        for (p = 1; p <= npaces; p++) {
            pace = paces[p]
            printf "%s (%s):\n\n", pace, substr(dates[pace], 2)
            print "| disk | swap | browser | game reads | start | runs | ready (s) | player'"'"'s wait (s) | read from disk (MiB) | disk served: requests, MiB, busy (s) | the model busy (s) | swapped in / out (MiB) | browser back (ms) | browser'"'"'s major faults | guest late (%) |"
            print "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
            n = split(substr(rows[pace], 2), list, "|")
            for (i = 1; i <= n; i++) {
                split(list[i], r, SUBSEP)
                key = pace SUBSEP list[i]
                printf "| %s | %s MiB | %s | %s | %s | %d%s | %s | %s | %s | %s, %s, %s | %s | %s / %s | %s | %s | %s |\n",
                    disk_name(r[1]), r[2], browser(r[3]), reads(r[3]), r[4], runs[key],
                    marks[key] ? sprintf(", %d marked", marks[key]) : "",
                    stats(ready[key], "%.2f"), stats(wait[key], "%.1f"), stats(fromdisk[key], "%.0f"),
                    stats(requests[key], "%.0f"), stats(mib[key], "%.0f"), stats(busy[key], "%.1f"), stats(model[key], "%.1f"),
                    stats(swin[key], "%.0f"), stats(swout[key], "%.0f"), stats(back[key], "%.1f"), stats(faults[key], "%.0f"),
                    late[key] == "" ? "–" : sprintf("%.1f", maximum(late[key]))
            }
            if (p < npaces) print ""
        }
    }' "$results/effect.tsv"
}

# The program's own runs, step by step: a PC's seconds, the guest's
# disks (busy seconds, MiB), the model's own busy seconds, MiB swapped out;
# a step shown again (the launch step shows the reading step while it reads
# the file again) adds to what it took before.
steps() {
    awk -F'\t' "$lib"'
    NR == 1 { columns(); next }
    {
        k = v("K")
        run = v("disk") SUBSEP v("swap_mib") SUBSEP v("scenario") SUBSEP v("run") SUBSEP v("date") SUBSEP k SUBSEP v("cpus") stretched()
        if (!(run in seen)) { seen[run] = 1; runs[++nruns] = run }
        key = run SUBSEP v("step")
        ms[key] += v("ms") / 1000 / k; busy[key] += v("busy_ms") / 1000 / k; mib[key] += v("kib") / 1024
        out[key] += v("swapped_out_pages") * 4 / 1024
        if (v("model_s") != "-") model[key] += v("model_s")
        if (v("late_pct") != "-" && v("late_pct") > late[run] + 0) late[run] = v("late_pct")
        if (v("step") == "whole") code[run] = v("exit")
    }
    function cell(key) {
        if (!(key in ms)) return "–"
        return sprintf("%.1f s (busy %.1f s, model %s, %.0f MiB, %.0f out)", ms[key], busy[key],
                       (key in model) ? sprintf("%.1f s", model[key]) : "–", mib[key], out[key])
    }
    END {
        print "| disk | swap | scenario | run | K (processors) | start | memory | reading | launching | whole run | exit | late (%) |"
        print "|---|---|---|---|---|---|---|---|---|---|---|---|"
        for (i = 1; i <= nruns; i++) {
            split(runs[i], r, SUBSEP)
            printf "| %s | %s MiB | %s | %s | %s (%s) | %s | %s | %s | %s | %s | %s | %s |\n", disk_name(r[1]), r[2], r[3], r[4], r[6], r[7],
                cell(runs[i] SUBSEP "start"), cell(runs[i] SUBSEP "memory"), cell(runs[i] SUBSEP "reading"),
                cell(runs[i] SUBSEP "launching"), cell(runs[i] SUBSEP "whole"), code[runs[i]],
                (runs[i] in late) ? sprintf("%.1f", late[runs[i]]) : "–"
        }
    }' "$results/effect-steps.tsv"
}

# The README's table for a player: the latest pace only, each setting
# without and with preloader first; medians, and the range where it matters.
readme() {
    awk -F'\t' "$lib"'
    NR == 1 { columns(); next }
    { pace = v("shift") SUBSEP v("K") SUBSEP v("cpus"); all[NR] = $0; paceof[NR] = pace; last = pace }
    END {
        print "| your PC | the game'"'"'s own loading | your whole wait, from the click | a browser left open (800 MiB) comes back in |"
        print "|---|---|---|---|"
        # A setting measured with more than one build shows the starts with
        # the program of the latest build, and every start without it.
        for (l = 2; l <= NR; l++) {
            if (paceof[l] != last) continue
            $0 = all[l]
            if (v("kind") == "after") build[v("disk") SUBSEP v("swap_mib") SUBSEP v("scenario")] = stretched()
        }
        for (l = 2; l <= NR; l++) {
            if (paceof[l] != last) continue
            $0 = all[l]
            k = v("K")
            s = v("disk") SUBSEP v("swap_mib") SUBSEP v("scenario")
            if (v("kind") != "cold" && stretched() != build[s]) continue
            if (!(s in seen)) { seen[s] = 1; settings[++n] = s }
            add(ready, s SUBSEP v("kind"), v("ready_ms") / 1000 / k)
            add(wait, s SUBSEP v("kind"), (v("first_ms") + v("ready_ms")) / 1000 / k)
            if (v("back_ms") != "-") add(back, s SUBSEP v("kind"), v("back_ms") / k)
        }
        for (i = 1; i <= n; i++) {
            split(settings[i], r, SUBSEP)
            label = disk_name(r[1]) ", browser " browser(r[3])
            if (r[3] ~ /^sweep/) label = label ", the whole file in order"
            else if (r[3] !~ /^scatter30/) label = label ", " reads(r[3])
            if (r[2] == 0) label = label ", no swap"
            c = settings[i] SUBSEP "cold"; a = settings[i] SUBSEP "after"
            printf "| %s | %.1f s → %.1f s | %s → %s | %s |\n", label, median(ready[c]), median(ready[a]),
                seconds(wait[c]), seconds(wait[a]), back[a] == "" ? "–" : backs(back[c], back[a])
        }
    }
    function seconds(list) {
        return minimum(list) == maximum(list) ? sprintf("%.1f s", median(list)) \
            : sprintf("%.1f s (%.1f to %.1f)", median(list), minimum(list), maximum(list))
    }
    function ms(x) { return x < 1000 ? sprintf("%.1f ms", x) : sprintf("%.1f s", x / 1000) }
    function backs(c, a) {
        return ms(median(c)) " → " ms(median(a)) (minimum(a) == maximum(a) ? "" : " (" ms(minimum(a)) " to " ms(maximum(a)) ")")
    }' "$results/effect.tsv"
}

# With memory to spare, this machine: the game stand-in's load of the whole
# file, cold, right after the program and again, and the program's run.
effect_host() {
    awk -F'\t' "$lib"'
    NR == 1 { columns(); next }
    {
        run = v("date") ", commit " v("commit") ", " v("host") ", " v("wine") ", build " v("build")
        if (!(run in seen)) { seen[run] = 1; runs[++nruns] = run }
        key = run SUBSEP v("disk")
        if (!(key in seenkey)) { seenkey[key] = 1; disks[run] = disks[run] "|" v("disk") }
        add(cold, key, v("cold_s")); add(after, key, v("after_s")); add(warm, key, v("warm_s"))
        add(program, key, v("program_s"))
        if (v("program_exit") != 0) bad[key]++
    }
    END {
        for (r = 1; r <= nruns; r++) {
            printf "%s; seconds, median (min to max):\n\n", runs[r]
            print "| the game stand-in loads the file | cold | right after the program | second read (floor) | the program'"'"'s run |"
            print "|---|---|---|---|---|"
            n = split(substr(disks[runs[r]], 2), d, "|")
            for (i = 1; i <= n; i++) {
                key = runs[r] SUBSEP d[i]
                printf "| disk %s | %s | %s | %s | %s%s |\n", d[i], stats(cold[key], "%.3f"), stats(after[key], "%.3f"),
                    stats(warm[key], "%.3f"), stats(program[key], "%.1f"), bad[key] ? sprintf(" (%d exit codes not 0)", bad[key]) : ""
            }
            if (r < nruns) print ""
        }
    }' "$results/effect-host.tsv"
}

# The sampled run's memory: before the memory step, at its lowest free memory
# while it holds its views, and in the first sample after it (MiB).
memory_host() {
    awk '/^#/ { if (NR == 1) run = substr($0, 3); next }
        $2 == 0 && !low { before = $0 }
        $2 == 1 && (!low || $3 < lowest) { low = $0; lowest = $3 }
        $2 >= 2 && !after { after = $0 }
        END {
            split(before, b); split(low, l); split(after, a)
            printf "%s:\n\n", run
            print "| | MemFree | Cached | MemAvailable |"
            print "|---|---|---|---|"
            printf "| before the memory step | %d | %d | %d |\n", b[3] / 1024, b[4] / 1024, b[5] / 1024
            printf "| lowest free memory while the step holds its views | %d | %d | %d |\n", l[3] / 1024, l[4] / 1024, l[5] / 1024
            printf "| first sample after the step (views released) | %d | %d | %d |\n", a[3] / 1024, a[4] / 1024, a[5] / 1024
        }' "$results/timeline-host.tsv"
}

# The clock's check: per boot, each kind of work on the guest's clock and
# the host's, and what the guest's processor did meanwhile.
clock() {
    awk -F'\t' "$lib"'
    NR == 1 { columns(); next }
    {
        run = v("date") ", commit " v("commit") ", " v("host") ", QEMU " v("qemu") ", " 2 ^ v("shift") " ns an instruction, the disk model " v("K") "-fold"
        # Each boot starts with the same work.
        if (run != last || v("work") == "computing") {
            boots = run == last ? boots + 1 : 1
            if (last != "") print ""
            printf "%s, boot %d:\n\n", run, boots
            print "| work | the guest'"'"'s clock (s) | the host'"'"'s (s) | late | the guest computing / idle / waiting for the disk |"
            print "|---|---|---|---|---|"
            last = run
        }
        printf "| %s | %.1f | %.1f | %+.1f %% | %s / %s / %s %% |\n", v("work"), v("guest_ms") / 1000, v("host_ms") / 1000,
            v("late_pct"), v("busy_pct"), v("idle_pct"), v("iowait_pct")
    }' "$results/clock.tsv"
}

# The memory step on the 2 GiB machine beside another program (under TCG):
# a row per kept run of tests/lowmem/lowmem.sh --keep, per commit and build;
# marks a lowest MemAvailable below 128 MiB, as the tests do.
lowmem() {
    awk -F'\t' "$lib"'
    NR == 1 { columns(); next }
    {
        run = v("date") ", commit " v("commit") ", " v("host")
        if (run != last) {
            if (last != "") print ""
            printf "%s, %s MiB of memory:\n\n", run, v("ram_mib")
            print "| build | CPUs | other program | hot file | swap | step wrote | lowest MemAvailable | MiB/s first, last third | launcher after | pages read back (from swap, to it) | the other program | exit code |"
            print "|---|---|---|---|---|---|---|---|---|---|---|---|"
            last = run
        }
        fate = v("other_mib") == 0 ? "–" : v("oom_kills") > 0 ? "**killed by the kernel (OOM)**" : v("other_status") == 0 ? "intact" : "**ended with " v("other_status") "**"
        swapped = v("swap_mib") == 0 ? "" : sprintf(" (%d, %d)", v("swapped_in_pages"), v("swapped_out_pages"))
        printf "| %s | %s | %s | %s | %s | %d of %d MiB | %s | %s, %s | %.0f s | %d%s | %s | %s |\n",
            v("exe") == "own" ? v("commit") : v("exe"), v("cpus"),
            v("other_mib") == 0 ? "–" : v("other_mib") " MiB", v("hot_mib") == 0 ? "–" : v("hot_mib") " MiB",
            v("swap_mib") == 0 ? "–" : v("swap_mib") " MiB", v("step_mib"), v("tmp_mib"),
            v("min_available_mib") < 128 ? "**" v("min_available_mib") " MiB**" : v("min_available_mib") " MiB",
            v("first_mibps"), v("last_mibps"), v("launcher_s"), v("major_faults"), swapped, fate,
            v("exit_code") == 0 ? "0" : "**" v("exit_code") "**"
    }' "$results/lowmem.tsv"
}

[ -s "$results/lowmem.tsv" ] && lowmem >"$blocks/lowmem"
[ -s "$results/clock.tsv" ] && clock >"$blocks/clock"
[ -s "$results/effect-host.tsv" ] && effect_host >"$blocks/effect-host"
[ -s "$results/timeline-host.tsv" ] && memory_host >"$blocks/memory-host"
[ -s "$results/pace.tsv" ] && pace >"$blocks/pace"
[ -s "$results/effect.tsv" ] && effect >"$blocks/effect" && readme >"$blocks/readme"
[ -s "$results/effect-steps.tsv" ] && steps >"$blocks/effect-steps"

# Each block into its place; every block has one, every place a block.
for doc in README.md docs/BENCHMARKS.md; do
    awk -v blocks="$blocks" '
        /^<!-- figures [a-z-]+ -->$/ {
            print; name = $3; file = blocks "/" name
            if ((getline line < file) <= 0) { print "figures.sh: no table for the block " name " in " FILENAME > "/dev/stderr"; exit 1 }
            print ""; print line
            while ((getline line < file) > 0) print line
            close(file); print ""
            print name >> (blocks "/placed")
            skip = 1; next
        }
        /^<!-- \/figures -->$/ { skip = 0 }
        !skip' "$doc" >"$blocks/doc"
    cat "$blocks/doc" >"$doc"
done
for block in "$blocks"/*; do
    case "$block" in */placed | */doc) continue ;; esac
    grep -qx "$(basename "$block")" "$blocks/placed" 2>/dev/null ||
        { echo "figures.sh: the table $(basename "$block") has no block in the docs" >&2; exit 1; }
done

if [ -s "$results/timeline-2g.tsv" ]; then
    title="2 GiB PC, $(sed -n '1s/^# [^,]*, [^,]*, \([^,]*\),.*/\1/p' "$results/timeline-2g.tsv"):"
    title="$title preloader.exe, then the game stand-in (and back to a browser, if one is open)"
    gnuplot -e "data='$results/timeline-2g.tsv'; out='docs/timeline-2g.png'; title='$title'" bench/effect/timeline-vm.gp
fi
if [ -s "$results/timeline-host.tsv" ]; then
    datamib=$(sed -n '1s/.*data file \([0-9]*\) MiB.*/\1/p' "$results/timeline-host.tsv")
    gnuplot -e "data='$results/timeline-host.tsv'; out='docs/timeline.png'; datamib=$datamib" bench/effect/timeline-host.gp
fi
