# Sourced by the scripts that drive the show by its keys from outside, on an X display,
# and read its time from the line it logs once a second (MEADOW_LOG_SHOW_TIME=1):
#   log          the file the program's standard error goes to
#   pid          the program's process, ended when a check fails (empty when none runs)
#   failPrefix   what a failure line starts with
fail() {
  echo "$failPrefix: $*" >&2
  [[ -n ${pid:-} ]] && kill "$pid" 2>/dev/null
  exit 1
}
lastTime() { { grep -o 'show time [0-9.]*' "$log" || true; } | tail -n 1 | cut -d' ' -f3; }
# Waits up to $2 seconds until the logged time satisfies the awk condition $1 on t.
waitFor() {
  local condition=$1 limit=$2 t
  for ((i = 0; i < limit * 10; ++i)); do
    t=$(lastTime)
    if [[ -n $t ]] && awk -v t="$t" "BEGIN { exit !($condition) }"; then return 0; fi
    sleep 0.1
  done
  fail "waited ${limit} s for show time with $condition; last $(lastTime) (log: $log)"
}
press() { xdotool key --clearmodifiers "$1"; }
# The processor time the program has used, in clock ticks (getconf CLK_TCK a second).
cpuTicks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
# With the show paused at time $1: Right moves it 5 s on while paused, Space goes on, Left
# takes it back, Home starts it over.
seekFromPause() {
  local held=$1 moved
  press Right
  waitFor "t > $held + 4.9 && t < $held + 5.1" 3
  press space
  waitFor "t > $held + 5.5" 5
  moved=$(lastTime)
  press Left
  waitFor "t < $moved - 3" 5
  press Home
  waitFor 't < 3' 4
}
