#!/usr/bin/env bash
# A private sound server for the tests and the bench, all of it in one
# directory: a null sink named qx_test at 48 kHz mono (its monitor,
# qx_test.monitor, records what is played) and a PulseAudio socket of its
# own, so it meets no other server or client.
#
#   sound-test-server.sh start KIND DIR   (re)starts it; clients use PULSE_SERVER=unix:DIR/native
#   sound-test-server.sh stop DIR         stops it
#
# KIND is one of
#   pulseaudio            PulseAudio with the null sink as it comes: an idle
#                         sink renders ahead in blocks of up to two seconds
#                         and rewinds when a stream starts
#   pulseaudio-norewinds  the same sink with norewinds=1, which never rewinds
#   pipewire              PipeWire with its PulseAudio service and WirePlumber,
#                         on a private session bus
#
# Runs as root as well: as root, pulseaudio only warns that it is meant for
# one user's session, which this private server is. QX_PULSE_LOG_LEVEL=debug
# makes a PulseAudio server's log (DIR/log) tell every underrun, with times.
set -euo pipefail

usage() {
  echo "usage: $0 start KIND DIR | stop DIR" >&2
  exit 2
}

# Ends the processes whose pid files are in DIR/pids, gently first.
stop() {
  local dir=$1 pid_file pid
  for pid_file in "$dir"/pids/*; do
    [[ -f $pid_file ]] || continue
    pid=$(<"$pid_file")
    if kill "$pid" 2>/dev/null; then
      for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
    fi
    rm -f "$pid_file"
  done
}

# Runs a program in the background with its output in DIR/NAME.log and its pid in DIR/pids/NAME.
start_daemon() {
  local dir=$1 name=$2
  shift 2
  "$@" </dev/null >"$dir/$name.log" 2>&1 &
  echo $! >"$dir/pids/$name"
}

# Waits until the server answers and has its sink, or fails with its logs.
wait_until_ready() {
  local dir=$1
  for _ in $(seq 100); do
    if [[ $(PULSE_SERVER="unix:$dir/native" timeout 5 pactl get-default-sink 2>/dev/null) == qx_test ]]; then
      return 0
    fi
    sleep 0.1
  done
  echo "$0: the sound server did not come up; its logs:" >&2
  tail -n 20 "$dir"/*.log >&2
  stop "$dir"
  exit 1
}

start_pulseaudio() {
  local dir=$1 sink_options=$2
  # Everything the server reads or writes stays in DIR; -n: no default
  # script, only the two modules given here.
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" DISPLAY= \
    pulseaudio -n --daemonize=yes --use-pid-file=yes --exit-idle-time=-1 \
    --log-target=file:"$dir/pulseaudio.log" ${QX_PULSE_LOG_LEVEL:+--log-level=$QX_PULSE_LOG_LEVEL --log-time=1} \
    -L "module-null-sink sink_name=qx_test rate=48000 channels=1 format=s16le $sink_options" \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" </dev/null ||
    { echo "$0: pulseaudio did not start; its log:" >&2; cat "$dir/pulseaudio.log" >&2; exit 1; }
  cp "$dir/runtime/pid" "$dir/pids/pulseaudio"
}

start_pipewire() {
  local dir=$1 config="$dir/home/.config"
  mkdir -p "$config/pipewire/pipewire.conf.d" "$config/pipewire/pipewire-pulse.conf.d" \
    "$config/wireplumber/main.lua.d" "$config/wireplumber/bluetooth.lua.d"
  # The null sink.
  cat >"$config/pipewire/pipewire.conf.d/qx-test.conf" <<EOF
context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = qx_test
            media.class      = Audio/Sink
            audio.rate       = 48000
            audio.channels   = 1
            audio.position   = [ MONO ]
            object.linger    = true
            monitor.channel-volumes = true
        }
    }
]
EOF
  cat >"$config/pipewire/pipewire-pulse.conf.d/qx-test.conf" <<EOF
pulse.properties = {
    server.address = [ "unix:$dir/native" ]
}
EOF
  # No hardware to look for.
  cat >"$config/wireplumber/main.lua.d/60-qx-test.lua" <<EOF
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
  echo "bluez_monitor.enabled = false" >"$config/wireplumber/bluetooth.lua.d/60-qx-test.lua"

  # WirePlumber exits without a session bus.
  dbus-daemon --session --fork --address="unix:path=$dir/bus" --print-pid=3 3>"$dir/pids/dbus" >/dev/null
  local environment=(HOME="$dir/home" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$dir/runtime"
    PIPEWIRE_RUNTIME_DIR="$dir/runtime" XDG_STATE_HOME="$dir/state" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
    DISPLAY= PIPEWIRE_LOG_SYSTEMD=false DISABLE_RTKIT=1)
  start_daemon "$dir" pipewire env "${environment[@]}" pipewire
  # Its clients need its socket.
  for _ in $(seq 100); do
    [[ -S $dir/runtime/pipewire-0 ]] && break
    sleep 0.05
  done
  start_daemon "$dir" wireplumber env "${environment[@]}" wireplumber
  start_daemon "$dir" pipewire-pulse env "${environment[@]}" pipewire-pulse
}

(($# >= 2)) || usage
action=$1
case $action in
start)
  (($# == 3)) || usage
  kind=$2
  dir=$(realpath -m "$3")
  # The kernel's limit for a socket's path, terminating zero included.
  if ((${#dir} + 7 > 107)); then
    echo "$0: path too long for a socket: $dir/native" >&2
    exit 1
  fi
  mkdir -p "$dir"
  stop "$dir"
  rm -rf "$dir/runtime" "$dir/state" "$dir/home" "$dir/pids" "$dir"/*.log "$dir/native" "$dir/bus"
  mkdir -p "$dir/runtime" "$dir/state" "$dir/home" "$dir/pids"
  chmod 700 "$dir/runtime"
  case $kind in
  pulseaudio) start_pulseaudio "$dir" "" ;;
  pulseaudio-norewinds) start_pulseaudio "$dir" norewinds=1 ;;
  pipewire) start_pipewire "$dir" ;;
  *) usage ;;
  esac
  wait_until_ready "$dir"
  ;;
stop)
  (($# == 2)) || usage
  stop "$(realpath -m "$2")"
  ;;
*)
  usage
  ;;
esac
