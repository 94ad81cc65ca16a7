# Sourced by scripts/test.sh (and usable by hand): starts whole headless desktops for the tests
# and exports where to find the first. `tavro_start_services [count]` / `tavro_stop_services`.
#   - Xvfb with openbox: windows, focus, EWMH; trayer: a system tray (XEmbed) for tray icons
#   - picom (xrender backend, no shadows or fades): clear pixels of translucent windows are clear
#   - a private D-Bus session bus with the AT-SPI bus and a Secret Service (gnome-keyring)
#   - PulseAudio with a null sink "feed" whose monitor, relayed by the source "mic", is the
#     default input
# Everything lives under one private folder per desktop, its home included (nothing of the
# caller's home is read or written), and is stopped again afterwards.

tavro_service_pids=()
tavro_caller_env=()
tavro_caller_unset=()

tavro_wait_for() { # seconds, then a command that succeeds when the service is up
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then return 1; fi
    sleep 0.1
  done
}

tavro_start_desktop() { # folder: one whole desktop whose services live in and log to it
  local dir=$1
  export XDG_RUNTIME_DIR="$dir/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  # A home of the desktop's own: the keyring, the sound server's cookie and every program's
  # settings and caches go there, and nothing of the caller's home is read or written.
  export HOME="$dir/home"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -m 700 -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  local log="$dir/services.log"

  # X server: let it pick a free display number and tell us which.
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1920x1080x24 -nolisten tcp -ac +extension XInputExtension \
    +extension XTEST >>"$log" 2>&1 &
  tavro_service_pids+=($!)
  local display=""
  read -r -t 20 display <&"$displayfd" || true
  exec {displayfd}<&-
  if [ -z "$display" ]; then echo "services: Xvfb did not start (see $log)" >&2; cat "$log" >&2; return 1; fi
  export DISPLAY=":$display"
  unset WAYLAND_DISPLAY

  # Private session bus.
  local bus
  bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 \
        --address="unix:path=$XDG_RUNTIME_DIR/bus")
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
  tavro_service_pids+=($(echo "$bus" | sed -n 2p))

  openbox --sm-disable >>"$log" 2>&1 &
  tavro_service_pids+=($!)
  # A system tray along the top edge, so the tray icon is embedded and has a place on screen.
  trayer --edge top --align right --widthtype request --height 24 --transparent false --SetDockType true \
    --SetPartialStrut true >>"$log" 2>&1 &
  tavro_service_pids+=($!)

  # Compositor, so that the overlay's translucent window shows what lies below it.
  picom --config /dev/null --backend xrender --no-fading-openclose >>"$log" 2>&1 &
  local picom_pid=$!
  tavro_service_pids+=($picom_pid)

  # Accessibility bus, so AT-SPI clients and Qt applications find each other.
  /usr/libexec/at-spi-bus-launcher --launch-immediately >>"$log" 2>&1 &
  tavro_service_pids+=($!)
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  export NO_AT_BRIDGE=0

  # Secret Service for the keychain: an unlocked login keyring with a throw-away password, kept in
  # the desktop's own home ($XDG_DATA_HOME/keyrings).
  local keyring
  keyring=$(printf 'tavro-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>>"$log")
  local line
  while IFS= read -r line; do
    case "$line" in
      GNOME_KEYRING_CONTROL=*|SSH_AUTH_SOCK=*|GNOME_KEYRING_PID=*) export "$line" ;;
    esac
  done <<<"$keyring"
  local keyring_pid
  keyring_pid=$(echo "$keyring" | sed -n 's/^GNOME_KEYRING_PID=//p')
  [ -n "$keyring_pid" ] && tavro_service_pids+=("$keyring_pid")

  # Sound: a null sink whose monitor feeds the default input, so playing into "feed" is what
  # every recorder of the default input hears.
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
    --load="module-null-sink sink_name=feed rate=48000" \
    --load="module-always-sink" >>"$log" 2>&1 &
  tavro_service_pids+=($!)
  if ! tavro_wait_for 20 pactl info; then
    echo "services: PulseAudio did not start (see $log)" >&2; cat "$log" >&2; return 1
  fi
  pactl set-default-sink feed >/dev/null
  # Qt Multimedia lists no monitor sources, so a Qt recorder cannot open feed.monitor: the
  # "microphone" is a plain source that relays the monitor. A silent stream keeps the sink
  # running with a short latency; an idle null sink hands its monitor audio over in
  # two-second bursts, unlike any microphone.
  pacat --playback --device=feed --latency-msec=20 --raw --format=s16le --rate=48000 --channels=2 \
    /dev/zero >>"$log" 2>&1 &
  tavro_service_pids+=($!)
  if ! tavro_wait_for 20 sh -c 'pactl list short sink-inputs | grep -q .'; then
    echo "services: the silent stream did not start (see $log)" >&2; return 1
  fi
  # The sink first finishes the long block it began while idle.
  tavro_sink_settled() { pactl list sinks | awk '/^[[:space:]]*Latency:/ { exit !($2 < 100000) }'; }
  tavro_wait_for 10 tavro_sink_settled || echo "services: the sink kept a long latency" >&2
  pactl load-module module-remap-source master=feed.monitor source_name=mic \
    source_properties=device.description=Microphone >/dev/null
  pactl set-default-source mic >/dev/null

  tavro_wait_for 20 xdpyinfo || { echo "services: no X display" >&2; return 1; }
  kill -0 "$picom_pid" 2>/dev/null || { echo "services: picom did not start (see $log)" >&2; return 1; }
  # What a test needs to find this desktop, for scripts/on-desktop.sh.
  local name
  for name in XDG_RUNTIME_DIR DISPLAY DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON NO_AT_BRIDGE \
              GNOME_KEYRING_CONTROL SSH_AUTH_SOCK PULSE_RUNTIME_PATH PULSE_SERVER \
              HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME; do
    [ -n "${!name+x}" ] && printf 'export %s=%q\n' "$name" "${!name}"
  done >"$dir/desktop.env"
  echo "services: DISPLAY=$DISPLAY, compositor, D-Bus, AT-SPI, keyring and PulseAudio are up"
}

# Starts `count` desktops (1 unless given). The first one's variables are exported here, so
# that anything run from this shell uses it; scripts/on-desktop.sh puts a test on any of them.
tavro_start_services() {
  local count=${1:-1}
  # What the caller's shell had, given back by tavro_stop_services.
  local name
  for name in HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME; do
    if [ -n "${!name+x}" ]; then tavro_caller_env+=("$name=${!name}"); else tavro_caller_unset+=("$name"); fi
  done
  TAVRO_SERVICES_DIR=$(mktemp -d /tmp/tavro-services.XXXXXX)
  chmod 700 "$TAVRO_SERVICES_DIR"
  export TAVRO_DESKTOPS_DIR="$TAVRO_SERVICES_DIR"
  local i
  for ((i = 1; i < count; i++)); do
    mkdir -m 700 "$TAVRO_SERVICES_DIR/desktop-$i"
    # In a subshell, so that its variables stay its own; its processes are recorded in a file.
    if ! (tavro_start_desktop "$TAVRO_SERVICES_DIR/desktop-$i"; status=$?
          printf '%s\n' "${tavro_service_pids[@]}" >"$TAVRO_SERVICES_DIR/desktop-$i/pids"; exit $status); then
      tavro_service_pids+=($(cat "$TAVRO_SERVICES_DIR/desktop-$i/pids" 2>/dev/null))
      return 1
    fi
    tavro_service_pids+=($(cat "$TAVRO_SERVICES_DIR/desktop-$i/pids"))
  done
  mkdir -m 700 "$TAVRO_SERVICES_DIR/desktop-0"
  tavro_start_desktop "$TAVRO_SERVICES_DIR/desktop-0"
}

tavro_stop_services() {
  local pid
  for pid in "${tavro_service_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  sleep 0.2
  for pid in "${tavro_service_pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
  done
  tavro_service_pids=()
  [ -n "${TAVRO_SERVICES_DIR:-}" ] && rm -rf "$TAVRO_SERVICES_DIR"
  local entry
  for entry in "${tavro_caller_env[@]}"; do export "$entry"; done
  for entry in "${tavro_caller_unset[@]}"; do unset "$entry"; done
  tavro_caller_env=()
  tavro_caller_unset=()
}
