#!/usr/bin/env bash
# A private PulseAudio server for the tests and the bench, all of it in one
# directory: a null sink at 48 kHz mono (its monitor records what is played)
# and a native socket of its own, so it meets no other server or client.
#
#   pulse-test-server.sh start DIR   (re)starts it; clients use PULSE_SERVER=unix:DIR/native
#   pulse-test-server.sh stop DIR    stops it
#
# Runs as root as well: as root, pulseaudio only warns that it is meant for
# one user's session, which this private server is. QX_PULSE_LOG_LEVEL=debug
# makes its log (DIR/log) tell every underrun, with times.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}
(($# == 2)) || usage
action=$1
dir=$(realpath -m "$2")
pid_file="$dir/runtime/pid"

stop() {
  [[ -f $pid_file ]] || return 0
  local pid
  pid=$(<"$pid_file")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  fi
  rm -f "$pid_file"
}

case $action in
start)
  stop
  socket="$dir/native"
  # The kernel's limit for a socket's path, terminating zero included.
  if ((${#socket} > 107)); then
    echo "$0: path too long for a socket: $socket" >&2
    exit 1
  fi
  rm -rf "$dir/runtime" "$dir/state" "$dir/home" "$dir/log" "$socket"
  mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
  # Everything the server reads or writes stays in DIR; -n: no default
  # script, only the two modules given here. norewinds: when a stream
  # starts, a sink that rewinds mixes its first milliseconds again over what
  # its monitor has already passed on as silence, so a recording would miss
  # them.
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" DISPLAY= \
    pulseaudio -n --daemonize=yes --use-pid-file=yes --exit-idle-time=-1 \
    --log-target=file:"$dir/log" ${QX_PULSE_LOG_LEVEL:+--log-level=$QX_PULSE_LOG_LEVEL --log-time=1} \
    -L "module-null-sink sink_name=qx_test rate=48000 channels=1 format=s16le norewinds=1" \
    -L "module-native-protocol-unix socket=$socket auth-anonymous=1" </dev/null ||
    { echo "$0: pulseaudio did not start; its log:" >&2; cat "$dir/log" >&2; exit 1; }
  # The daemon returns once it is up; make sure it answers.
  PULSE_SERVER="unix:$socket" timeout 10 pactl info >/dev/null
  ;;
stop)
  stop
  ;;
*)
  usage
  ;;
esac
