#!/usr/bin/env bash
# Builds the benchmarks in Release (a build folder of their own), runs every benchmark that
# carries a target and prints one table: each figure beside its reference measured in the
# same run on the same input, their ratio, the target, and the ratio of the instructions
# both execute (callgrind; vector code does more per instruction, so this ratio and the time
# ratio differ). Then one line per target for scripts:
#   ratio NAME: R (target <= T) met        (or "not met"; ">=" for throughputs)
# QUICK=1 takes fewer rounds (a few minutes in all). BENCH_BUILD overrides the build folder,
# JOBS the build's parallelism. The full output of every benchmark goes to
# $BENCH_BUILD/bench-logs/.
#
# A benchmark joins by a function bench_NAME below that runs it and appends its lines to
# $rows: "row|NAME|FIGURE|REFERENCE|OP|TARGET|UNIT|WHAT" (bench/BenchRow.h prints them) and,
# optionally, "ir|NAME|OURS|REFERENCE" (instructions per call, see callgrind_per_call).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
jobs=${JOBS:-4}
quick=${QUICK:-0}
benches=(jpeg screen live playback relay)
targets=(bench_jpeg bench_screen bench_live bench_playback bench_relay)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVELA_BENCH=ON >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null
bin=$build/bin
logs=$build/bench-logs
mkdir -p "$logs"
rows=$logs/rows.txt
: >"$rows"

# Instructions per call of one function of a program, by callgrind: the collected count
# divided by COUNT, the number of calls. COUNT "calls:K" takes it from field K of the
# "calls|" line the program prints (for runs whose number of calls is known only at the end).
# Prints "-" without valgrind or without a count.
callgrind_per_call() {
  local function=$1 count=$2
  shift 2
  if ! command -v valgrind >/dev/null 2>&1; then
    echo -
    return
  fi
  local out
  out=$(mktemp "$logs/callgrind.XXXXXX")
  valgrind --tool=callgrind --toggle-collect="$function" --callgrind-out-file="$out" "$@" >"$out.log" 2>&1
  case $count in
    calls:*) count=$(awk -F'|' -v f="${count#calls:}" '$1 == "calls" { print $f }' "$out.log") ;;
  esac
  awk -v n="${count:-0}" '/^summary:/ { if (n > 0) printf "%.0f\n", $2 / n; else print "-" }' "$out"
  rm -f "$out" "$out.log"
}

# JPEG at quality 100, 4:2:0, against libjpeg-turbo's accurate integer DCT.
bench_jpeg() {
  local rounds=2000 calls=10
  if [ "$quick" = 1 ]; then rounds=300; calls=3; fi
  "$bin/bench_jpeg" --table "$rounds" >"$logs/jpeg.txt"
  grep '^row|' "$logs/jpeg.txt" >>"$rows"
  local size w h ours ref
  for size in 176x144 352x288 704x576 720x576; do
    w=${size%x*}
    h=${size#*x}
    ours=$(callgrind_per_call 'JpegEncoder::EncodeJpegWith*' "$calls" "$bin/bench_jpeg" --calls ours "$w" "$h" "$calls")
    ref=$(callgrind_per_call '*TurboEncoder::Encode*' "$calls" "$bin/bench_jpeg" --calls libjpeg "$w" "$h" "$calls")
    echo "ir|jpeg_q100_$size|$ours|$ref" >>"$rows"
  done
}

# Frames to the screen (live view, playback presentation) against a bare xvid decode to BGR.
bench_screen() {
  local rounds=40 calls=40
  if [ "$quick" = 1 ]; then rounds=8; calls=10; fi
  "$bin/bench_screen" --table "$rounds" >"$logs/screen.txt"
  grep '^row|' "$logs/screen.txt" >>"$rows"
  local name road size w h ours ref
  for name in screen_live_176x144 screen_live_176x112 screen_playback_704x576 screen_playback_720x576 \
              playback_fps_176x144 playback_fps_352x288 playback_fps_720x576; do
    road=live
    case $name in *playback*) road=playback ;; esac
    size=${name##*_}
    w=${size%x*}
    h=${size#*x}
    ours=$(callgrind_per_call '*ShowOurs*' "$calls" "$bin/bench_screen" --calls ours "$road" "$w" "$h" "$calls")
    ref=$(callgrind_per_call '*ShowBare*' "$calls" "$bin/bench_screen" --calls bare "$road" "$w" "$h" "$calls")
    echo "ir|$name|$ours|$ref" >>"$rows"
  done
}

# The live data thread, socket to screen, against a bare decode: CPU time per frame.
bench_live() {
  local frames=100 blocks=4
  if [ "$quick" = 1 ]; then frames=50; blocks=2; fi
  "$bin/bench_live" "$frames" "$blocks" >"$logs/live.txt"
  grep -E '^(row|floor)\|' "$logs/live.txt" >>"$rows"
  # Instructions per frame: the data thread's whole loop (user space: the kernel's receive is
  # not counted) against the bare decoder's calls, each over the frames it handled in its run.
  local ours ref
  ours=$(callgrind_per_call '*DataProc*' calls:3 "$bin/bench_live" 50 1)
  ref=$(callgrind_per_call '*ReferenceDecoder::Decode*' calls:4 "$bin/bench_live" 50 1)
  echo "ir|live_thread_176x144|$ours|$ref" >>"$rows"
}

# Playback of a 720 x 576 recording: the worker's CPU per frame against a bare xvid decode.
bench_playback() {
  local frames=600
  if [ "$quick" = 1 ]; then frames=150; fi
  "$bin/bench_playback" "$frames" >"$logs/playback.txt"
  grep '^row|' "$logs/playback.txt" >>"$rows"
}

# The relay's fan-out: CPU per picture with 10 and 50 MJPEG clients against 1 (curl readers).
bench_relay() {
  local frames=250
  if [ "$quick" = 1 ]; then frames=75; fi
  "$bin/bench_relay" "$frames" >"$logs/relay.txt"
  grep '^row|' "$logs/relay.txt" >>"$rows"
}

for b in "${benches[@]}"; do "bench_$b"; done

host="$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Release build in $build; $(date -u '+%Y-%m-%d %H:%M UTC'); $host; QUICK=$quick"
echo
awk -F'|' '
  $1 == "ir" { ir[$2] = ($3 == "-" || $4 == "-" || $4 == 0) ? "-" : sprintf("%.2f (%s / %s)", $3 / $4, $3, $4) }
  $1 == "floor" { floor[$2] = $3; rest[$2] = $4 }
  $1 == "row" { n++; name[n] = $2; fig[n] = $3; ref[n] = $4; op[n] = $5; target[n] = $6; unit[n] = $7; what[n] = $8 }
  END {
    printf "| %s | %s | %s | %s | %s | %s |\n", "work", "ours", "reference", "ratio", "target", "instructions ours / reference"
    printf "|---|---|---|---|---|---|\n"
    for (i = 1; i <= n; i++) {
      r = ref[i] == 0 ? 0 : fig[i] / ref[i]
      printf "| %s | %.1f %s | %.1f %s | %.2f | %s %s | %s |\n", what[i], fig[i], unit[i], ref[i], unit[i], r, op[i], target[i],
             (name[i] in ir) ? ir[name[i]] : "-"
    }
    print ""
    for (i = 1; i <= n; i++)
      if (name[i] in floor)
        printf "Of the %s figure, %.1f %s is the kernel'"'"'s receive of the same bytes after the same wait (measured beside it); the rest, %.1f %s, is %.2f of the reference.\n", \
               name[i], floor[name[i]], unit[i], rest[name[i]], unit[i], ref[i] == 0 ? 0 : rest[name[i]] / ref[i]
    print ""
    for (i = 1; i <= n; i++) {
      r = ref[i] == 0 ? 0 : fig[i] / ref[i]
      rs = sprintf("%.2f", r)
      met = (op[i] == "<=") ? (rs + 0 <= target[i] + 0) : (rs + 0 >= target[i] + 0)
      printf "ratio %s: %s (target %s %s) %s\n", name[i], rs, op[i], target[i], met ? "met" : "not met"
    }
  }' "$rows"
