#!/usr/bin/env bash
# Builds the benchmarks in Release (a build folder of their own), runs every benchmark that
# carries a target and prints one table: each figure beside its reference measured in the
# same run on the same input, their ratio, the target, and the ratio of the instructions
# both execute (callgrind; vector code does more per instruction, so this ratio and the time
# ratio differ). Then one line per target for scripts:
#   ratio NAME: R (target <= T) met        (or "not met"; ">=" for throughputs)
# Figures held against a fixed limit (the desktop window, the snapshot tool) print their
# figure, what it is set beside, and met / not met against the limit.
# QUICK=1 takes fewer rounds (a few minutes in all; the desktop window is watched for 15 s
# instead of 60). BENCH_BUILD overrides the build folder, JOBS the build's parallelism, PIN the
# cores the benchmarks are pinned to (taskset; default the last four; the single-threaded ones
# take the first of them). The full output of every benchmark goes to $BENCH_BUILD/bench-logs/.
#
# A benchmark joins by a function bench_NAME below that runs it and appends its lines to
# $rows: "row|NAME|FIGURE|REFERENCE|OP|TARGET|UNIT|WHAT" or "abs|..." (bench/BenchRow.h prints
# them) and, optionally, "ir|NAME|OURS|REFERENCE" (instructions per call, see
# callgrind_per_call).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
jobs=${JOBS:-4}
quick=${QUICK:-0}
benches=(jpeg screen live playback desktop snapshot relay relay_ffmpeg)
targets=(bench_jpeg bench_screen bench_live bench_playback bench_desktop bench_snapshot bench_relay orvela)
cores=$(nproc)
pin=${PIN:-$((cores > 4 ? cores - 4 : 0))-$((cores - 1))}
pin1=${pin%%[-,]*}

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
  taskset -c "$pin1" "$bin/bench_jpeg" --table "$rounds" >"$logs/jpeg.txt"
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

# Frames to the screen (live view, playback presentation) and to the full-size picture against
# a bare xvid decode to BGR and against libavcodec with swscale.
bench_screen() {
  local rounds=40 calls=40
  if [ "$quick" = 1 ]; then rounds=8; calls=10; fi
  taskset -c "$pin1" "$bin/bench_screen" --table "$rounds" >"$logs/screen.txt"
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

# The live data thread, socket to screen, against a thread that receives the same bytes over
# loopback and decodes them: CPU time per frame.
bench_live() {
  local frames=100 blocks=5
  if [ "$quick" = 1 ]; then frames=50; blocks=2; fi
  taskset -c "$pin" "$bin/bench_live" "$frames" "$blocks" >"$logs/live.txt"
  grep -E '^row\|' "$logs/live.txt" >>"$rows"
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
  taskset -c "$pin" "$bin/bench_playback" "$frames" >"$logs/playback.txt"
  grep '^row|' "$logs/playback.txt" >>"$rows"
}

# The desktop window in live view at 10 frames a second under Xvfb: the whole process's CPU
# and resident memory.
bench_desktop() {
  local seconds=60
  if [ "$quick" = 1 ]; then seconds=15; fi
  taskset -c "$pin" xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    "$bin/bench_desktop" "$seconds" >"$logs/desktop.txt" 2>&1 ||
    echo "bench_desktop failed (no Xvfb?), see $logs/desktop.txt" >&2
  grep '^abs|' "$logs/desktop.txt" >>"$rows" || true
}

# orvela snapshot --count 1: its wall time beside the first frame's arrival, and (strace) its
# longest sleep against a simulator in a process of its own.
bench_snapshot() {
  local runs=9
  if [ "$quick" = 1 ]; then runs=5; fi
  taskset -c "$pin" "$bin/bench_snapshot" "$bin/orvela" "$runs" >"$logs/snapshot.txt" ||
    echo "bench_snapshot failed, see $logs/snapshot.txt" >&2
  grep '^abs|' "$logs/snapshot.txt" >>"$rows" || true
  command -v strace >/dev/null 2>&1 || return 0
  local simlog=$logs/snapshot-sim.txt out=$logs/snapshot-out port="" i
  ORVELA_SIM_PASSWORD=bench "$bin/orvela" sim --vs 0 >"$simlog" 2>&1 &
  local sim=$!
  for i in $(seq 50); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$simlog" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -n "$port" ]; then
    BENCH_PASSWORD=bench strace -f -qq -T -e trace=nanosleep,clock_nanosleep -o "$logs/snapshot.strace" \
      "$bin/orvela" snapshot --host 127.0.0.1 --port "$port" --user admin --password-env BENCH_PASSWORD \
      --count 1 --out "$out" >/dev/null 2>&1 || true
    awk -v what="longest sleep of orvela snapshot --count 1 (strace: nanosleep, clock_nanosleep)" '
      match($0, /<[0-9.]+>$/) { s = substr($0, RSTART + 1, RLENGTH - 2) * 1000; if (s > m) m = s }
      END { printf "abs|snapshot_longest_sleep|%.1f|-1|<=|20|ms|%s\n", m, what }' "$logs/snapshot.strace" >>"$rows"
  fi
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -rf "$out"
}

# The relay's fan-out: CPU per picture with 10 and 50 MJPEG clients against 1 (curl readers);
# its delay from a frame's arrival to the part's last byte at a client.
bench_relay() {
  local frames=250
  if [ "$quick" = 1 ]; then frames=75; fi
  "$bin/bench_relay" "$frames" >"$logs/relay.txt"
  grep -E '^(row|abs)\|' "$logs/relay.txt" >>"$rows"
}

# The relay against ffmpeg turning the same MPEG-4 frames into MJPEG: CPU per frame. The relay
# runs as users run it, against `orvela sim` (its own process) with one curl reader; ffmpeg
# gets the simulator's first camera as an MPEG-4 file and the -q:v whose JPEGs are nearest in
# size to the relay's, the same quality by the bytes it spends.
bench_relay_ffmpeg() {
  local seconds=20 count=1000
  if [ "$quick" = 1 ]; then seconds=8; count=500; fi
  local dir sim relay reader port listen cpu0 cpu1 in0 in1
  dir=$(mktemp -d "$logs/relayff.XXXXXX")
  ORVELA_SIM_PASSWORD=bench-Pw-2 "$bin/orvela" sim --vs 0 >"$dir/sim.out" 2>&1 &
  sim=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/.*127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$dir/sim.out" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  BENCH_PASSWORD=bench-Pw-2 taskset -c "$pin" "$bin/orvela" relay --host 127.0.0.1 --port "$port" \
    --user admin --password-env BENCH_PASSWORD --name bench --listen 127.0.0.1:0 \
    >"$dir/relay.out" 2>"$dir/relay.err" &
  relay=$!
  for _ in $(seq 100); do
    listen=$(sed -n 's|^Relay on \(http://[0-9.:]*\)/$|\1|p' "$dir/relay.out")
    [ -n "$listen" ] && break
    sleep 0.1
  done
  frames_in() { curl -s "$listen/status" | grep -o '"frames_in": *[0-9]*' | head -1 | tr -dc 0-9; }
  # Nanoseconds on a CPU, summed over the relay's threads (none starts or ends while it streams).
  cpu_ns() { cat /proc/"$relay"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f", s }'; }
  curl -s --max-time $((seconds + 30)) -o "$dir/relay.mjpg" "$listen/bench/1/mjpeg" &
  reader=$!
  for _ in $(seq 200); do
    in0=$(frames_in)
    [ "${in0:-0}" -ge 25 ] && break
    sleep 0.1
  done
  cpu0=$(cpu_ns)
  in0=$(frames_in)
  sleep "$seconds"
  cpu1=$(cpu_ns)
  in1=$(frames_in)
  kill "$reader" 2>/dev/null || true
  wait "$reader" 2>/dev/null || true
  kill "$relay" "$sim" 2>/dev/null || true
  wait "$relay" "$sim" 2>/dev/null || true
  local ours size
  ours=$(awk -v c=$((cpu1 - cpu0)) -v n=$((in1 - in0)) 'BEGIN { if (n > 0) printf "%.1f", c / 1000 / n }')
  size=$(grep -ai '^Content-Length:' "$dir/relay.mjpg" | awk '{ s += $2; n++ } END { if (n) printf "%.0f", s / n }')

  "$bin/bench_relay" --m4v "$dir/in.m4v" "$count"
  local q best=0 bestq=2 mean
  for q in 1 2 3 4 5 6 7 8 10 12; do
    ffmpeg -v error -f m4v -i "$dir/in.m4v" -f mpjpeg -q:v "$q" - 2>/dev/null >"$dir/ff.mjpg"
    mean=$(grep -ai '^Content-Length:' "$dir/ff.mjpg" | awk '{ s += $2; n++ } END { if (n) printf "%.0f", s / n }')
    if [ "$best" = 0 ] || [ $(( (mean - size) * (mean - size) )) -lt $(( (best - size) * (best - size) )) ]; then
      best=$mean bestq=$q
    fi
  done
  # ffmpeg's CPU seconds for its first N frames; its start-up is taken out by the difference
  # between all frames and the first 50.
  ff_cpu() {
    taskset -c "$pin" ffmpeg -hide_banner -nostats -benchmark -f m4v -i "$dir/in.m4v" -frames:v "$1" \
      -f mpjpeg -q:v "$bestq" - 2>&1 >/dev/null | sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' |
      awk '{ printf "%.4f", $1 + $2 }'
  }
  local runs=() theirs all first
  for _ in 1 2 3; do
    all=$(ff_cpu "$count")
    first=$(ff_cpu 50)
    runs+=("$(awk -v a="$all" -v f="$first" -v n=$((count - 50)) 'BEGIN { printf "%.1f", (a - f) * 1e6 / n }')")
  done
  theirs=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)
  echo "relay: $ours us a frame over $((in1 - in0)) frames, parts of $size bytes; ffmpeg -q:v $bestq: parts of $best bytes, runs ${runs[*]} us a frame" >"$logs/relay-ffmpeg.txt"
  if [ -n "$ours" ] && [ -n "$theirs" ]; then
    echo "row|relay_vs_ffmpeg_176x144|$ours|$theirs|<=|0.6|us|relay CPU per frame (MPEG-4 in, MJPEG to 1 client) vs ffmpeg -f mpjpeg -q:v $bestq, 176x144" >>"$rows"
  fi
  rm -rf "$dir"
}

for b in "${benches[@]}"; do "bench_$b"; done

host="$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Release build in $build; $(date -u '+%Y-%m-%d %H:%M UTC'); $host; pinned to cores $pin; QUICK=$quick"
echo
awk -F'|' '
  $1 == "ir" { ir[$2] = ($3 == "-" || $4 == "-" || $4 == 0) ? "-" : sprintf("%.2f (%s / %s)", $3 / $4, $3, $4) }
  $1 == "row" || $1 == "abs" { n++; kind[n] = $1; name[n] = $2; fig[n] = $3; ref[n] = $4; op[n] = $5; target[n] = $6; unit[n] = $7; what[n] = $8 }
  END {
    printf "| %s | %s | %s | %s | %s | %s | %s |\n", "work", "ours", "reference", "ratio", "target", "met", "instructions ours / reference"
    printf "|---|---|---|---|---|---|---|\n"
    for (i = 1; i <= n; i++) {
      if (kind[i] == "abs") {
        v[i] = sprintf("%.1f", fig[i])
        refText = ref[i] < 0 ? "-" : sprintf("%.1f %s", ref[i], unit[i])
        ratioText = (ref[i] <= 0) ? "-" : sprintf("%.2f", fig[i] / ref[i])
        targetText = sprintf("%s %s %s", op[i], target[i], unit[i])
      } else {
        v[i] = sprintf("%.2f", ref[i] == 0 ? 0 : fig[i] / ref[i])
        refText = sprintf("%.1f %s", ref[i], unit[i])
        ratioText = v[i]
        targetText = sprintf("%s %s", op[i], target[i])
      }
      met[i] = (op[i] == "<=") ? (v[i] + 0 <= target[i] + 0) : (v[i] + 0 >= target[i] + 0)
      printf "| %s | %.1f %s | %s | %s | %s | %s | %s |\n", what[i], fig[i], unit[i], refText, ratioText, targetText,
             met[i] ? "met" : "not met", (name[i] in ir) ? ir[name[i]] : "-"
    }
    print ""
    for (i = 1; i <= n; i++) {
      if (kind[i] == "abs")
        printf "limit %s: %s %s (target %s %s) %s\n", name[i], v[i], unit[i], op[i], target[i], met[i] ? "met" : "not met"
      else
        printf "ratio %s: %s (target %s %s) %s\n", name[i], v[i], op[i], target[i], met[i] ? "met" : "not met"
    }
  }' "$rows"
