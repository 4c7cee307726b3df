#!/usr/bin/env bash
# The built Standalone on JACK: a JACK server of its own with the dummy
# backend (no sound card), under a name of its own, a virtual display of its
# own and a scratch home folder for each case. The Standalone is asked to
# quit with SIGTERM, as a session manager does, which saves its settings.
#
#   jack-test.sh CASE STANDALONE PEER
#
# Cases:
#   options      --help and --version without a display; an unknown option
#                or an argument is refused with a message and status 2
#   unconnected  the client "Heftwerk" joins with a port per channel and no
#                connection; JACK is kept as the chosen device
#   audio        a sine per channel goes in and comes out on the same channel
#                (heftwerk-jack-peer), and the peer's end leaves no connection
#   autoconnect  --autoconnect connects the inputs to the capture ports and
#                the outputs to the playback ports, in order
#   fallback     without a server the program runs anyway and starts none,
#                even where ~/.jackdrc says how; JACK stays the remembered
#                device and is used again once a server runs
#   server-ends  the server shuts down under the running program, which goes
#                on (on another device) and quits cleanly
#
# Exit status 77 (ctest's skip) when jackd is not installed.
set -euo pipefail
CASE="$1"
APP="$2"
PEER="$3"

fail()
{
    echo "jack-test ($CASE): FAILED: $*" >&2
    if [ -s "${WORK:-}/jackd.log" ]; then
        echo "jack-test ($CASE): the JACK server's log:" >&2
        tail -n 20 "$WORK/jackd.log" >&2
    fi
    exit 1
}
note() { echo "jack-test ($CASE): $*"; }

[ -x "$APP" ] || fail "no Standalone at $APP"

WORK="$(mktemp -d)"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config"
mkdir -p "$HOME/.config"
SETTINGS="$HOME/.config/Heftwerk.settings"
export JACK_NO_AUDIO_RESERVATION=1
JACKD_PID=""; XVFB_PID=""; APP_PID=""

# Ends a process and waits for it: TERM, then KILL after five seconds.
stop_pid()
{
    local pid="$1"
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup()
{
    stop_pid "$APP_PID"
    stop_pid "$JACKD_PID"
    stop_pid "$XVFB_PID"
    # A server that something started against the rules (fallback case):
    # its command line is the one ~/.jackdrc gives, its server name ours.
    for pid in $(pgrep -f "^/usr/bin/jackd -r -d dummy -r 44100 -p 256" 2>/dev/null || true); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER"; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The JACK tools, which must not start a server either.
jack_tool() { JACK_NO_START_SERVER=1 timeout 10 "$@"; }

server_answers() { jack_tool jack_lsp >/dev/null 2>&1; }

# One run at a time on this machine, under one server name, which every
# JACK client below finds the server by. Both for jackd2's sake: a client's
# socket is named for the client and the user, not for the server, so two
# programs called "Heftwerk" on two servers at once take each other's; and
# jackd keeps a table of at most eight servers per user, in which a server
# that ends with a client attached leaves its line, taken back only by a
# server of the same name.
take_server_name()
{
    exec {SERVER_LOCK}>>"${TMPDIR:-/tmp}/heftwerk-jack-test.lock"
    flock -w 150 "$SERVER_LOCK" || fail "another JACK test kept the lock for 150 s"
    export JACK_DEFAULT_SERVER="heftwerk-test"
}

# A server of our name that an earlier run, ended before its clean-up,
# left running (the name is ours while we hold its lock).
end_orphan_server()
{
    local pid
    for pid in $(pgrep -x jackd 2>/dev/null || true); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER"; then
            note "ending a JACK server an earlier run left (pid $pid)"
            stop_pid "$pid"
        fi
    done
}

start_jackd()
{
    jackd -r -d dummy -r 48000 -p 512 >"$WORK/jackd.log" 2>&1 &
    JACKD_PID=$!
    for _ in $(seq 100); do server_answers && return 0; sleep 0.1; done
    cat "$WORK/jackd.log" >&2
    fail "the JACK server did not come up"
}

stop_jackd() { stop_pid "$JACKD_PID"; JACKD_PID=""; }

start_display()
{
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    [ -s "$WORK/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -1 "$WORK/display")"
}

start_app() # options...
{
    "$APP" "$@" >"$WORK/app.log" 2>&1 &
    APP_PID=$!
}

# Asks the Standalone to quit and checks that it did, cleanly, in time.
quit_app()
{
    kill -TERM "$APP_PID"
    local status=0
    for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$APP_PID" 2>/dev/null && { cat "$WORK/app.log" >&2; fail "the Standalone did not quit within 10 s of SIGTERM"; }
    wait "$APP_PID" || status=$?
    APP_PID=""
    [ "$status" = 0 ] || { cat "$WORK/app.log" >&2; fail "the Standalone exited with status $status"; }
}

# The ports of the client Heftwerk, one a line, once they are all there.
PORTS="Heftwerk:in_left
Heftwerk:in_right
Heftwerk:out_left
Heftwerk:out_right"
wait_for_ports()
{
    local seen=""
    for _ in $(seq 150); do
        seen="$(jack_tool jack_lsp 2>/dev/null | grep '^Heftwerk' || true)"
        [ "$(sort <<<"$seen")" = "$(sort <<<"$PORTS")" ] && return 0
        kill -0 "$APP_PID" 2>/dev/null || { cat "$WORK/app.log" >&2; fail "the Standalone ended before joining JACK"; }
        sleep 0.2
    done
    cat "$WORK/app.log" >&2
    fail "the Heftwerk ports did not appear; the server lists: $(jack_tool jack_lsp 2>&1 | tr '\n' ' ')"
}

# Every connection of the Heftwerk ports, as "port -> port" lines.
connections()
{
    jack_tool jack_lsp -c | awk '/^[^ \t]/ { port = $0; next } { sub(/^[ \t]+/, ""); if (port ~ /^Heftwerk:/ || $0 ~ /^Heftwerk:/) print port " -> " $0 }' | sort -u
}

saved_device_type()
{
    [ -f "$SETTINGS" ] || { echo "(no settings file)"; return; }
    grep -o 'DEVICESETUP deviceType="[^"]*"' "$SETTINGS" | head -1 | sed 's/.*deviceType="\(.*\)"/\1/'
}

if [ "$CASE" = options ]; then
    out="$(env -u DISPLAY timeout 20 "$APP" --help)" || fail "--help exited with status $?"
    for word in "Usage: heftwerk" "--autoconnect" "--help" "--version" "JACK" "ALSA" "in_left" "out_right"; do
        grep -qF -- "$word" <<<"$out" || fail "--help does not mention $word: $out"
    done
    out="$(env -u DISPLAY timeout 20 "$APP" --version)" || fail "--version exited with status $?"
    grep -qE '^heftwerk [0-9]+\.[0-9]+\.[0-9]+$' <<<"$out" || fail "--version printed: $out"
    for bad in --no-such-option -x stray; do
        status=0
        err="$(env -u DISPLAY timeout 20 "$APP" "$bad" 2>&1 >/dev/null)" || status=$?
        [ "$status" = 2 ] || fail "$bad: status $status, expected 2"
        grep -qF -- "\"$bad\"" <<<"$err" || fail "$bad: the message does not name it: $err"
        grep -qF -- "--help" <<<"$err" || fail "$bad: the message does not point to --help: $err"
    done
    note "--help, --version and refused arguments as expected"
    exit 0
fi

if ! command -v jackd >/dev/null || ! command -v jack_lsp >/dev/null; then
    echo "jack-test ($CASE): skipped: jackd and jack_lsp are not installed (Debian: jackd2; scripts/setup.sh installs it)"
    exit 77
fi

take_server_name
end_orphan_server
start_display
case "$CASE" in
    unconnected)
        start_jackd
        start_app
        wait_for_ports
        sleep 1   # anything the program connected on opening would be there by now
        links="$(connections)"
        [ -z "$links" ] || fail "connections nobody asked for: $links"
        note "client Heftwerk with $(tr '\n' ' ' <<<"$PORTS")and no connection"
        quit_app
        [ "$(saved_device_type)" = JACK ] || fail "the saved device type is $(saved_device_type), not JACK"
        note "JACK kept as the chosen device"
        ;;
    audio)
        # The input is heard, as after unticking "Mute audio input" in the
        # Options (the window's feedback guard).
        printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<PROPERTIES>' \
            '  <VALUE name="shouldMuteInput" val="0"/>' '</PROPERTIES>' >"$SETTINGS"
        start_jackd
        start_app
        wait_for_ports
        timeout 60 "$PEER" --client Heftwerk --seconds 2 || fail "the audio did not come through (above)"
        sleep 0.5
        links="$(connections)"
        [ -z "$links" ] || fail "connections left after the peer ended: $links"
        quit_app
        ;;
    autoconnect)
        start_jackd
        start_app --autoconnect
        wait_for_ports
        expected="Heftwerk:in_left -> system:capture_1
Heftwerk:in_right -> system:capture_2
Heftwerk:out_left -> system:playback_1
Heftwerk:out_right -> system:playback_2
system:capture_1 -> Heftwerk:in_left
system:capture_2 -> Heftwerk:in_right
system:playback_1 -> Heftwerk:out_left
system:playback_2 -> Heftwerk:out_right"
        links=""
        for _ in $(seq 50); do
            links="$(connections)"
            [ "$links" = "$expected" ] && break
            sleep 0.1
        done
        [ "$links" = "$expected" ] || fail "connections: $links; expected: $expected"
        note "inputs on the capture ports, outputs on the playback ports"
        quit_app
        ;;
    fallback)
        # Remembered from an earlier session on JACK; now no server runs,
        # and ~/.jackdrc names one that libjack could start.
        start_jackd
        start_app
        wait_for_ports
        quit_app
        stop_jackd
        [ "$(saved_device_type)" = JACK ] || fail "the first session did not keep JACK"
        echo "/usr/bin/jackd -r -d dummy -r 44100 -p 256" >"$HOME/.jackdrc"
        start_app
        sleep 4
        kill -0 "$APP_PID" 2>/dev/null || { cat "$WORK/app.log" >&2; fail "the Standalone did not keep running without a JACK server"; }
        server_answers && fail "a JACK server is running: the Standalone started one"
        quit_app
        [ "$(saved_device_type)" = JACK ] || fail "after a session without a server the saved device type is $(saved_device_type), not JACK"
        note "ran without a server, started none, kept JACK as the chosen device"
        rm -f "$HOME/.jackdrc"
        start_jackd
        start_app
        wait_for_ports
        note "joined JACK again once a server ran"
        quit_app
        ;;
    server-ends)
        start_jackd
        start_app
        wait_for_ports
        stop_jackd
        sleep 2
        kill -0 "$APP_PID" 2>/dev/null || { cat "$WORK/app.log" >&2; fail "the Standalone ended with its JACK server"; }
        quit_app
        [ "$(saved_device_type)" = JACK ] || fail "after the server ended the saved device type is $(saved_device_type), not JACK"
        note "outlived its server and quit cleanly, JACK still the chosen device"
        ;;
    *)
        fail "unknown case (options, unconnected, audio, autoconnect, fallback, server-ends)"
        ;;
esac
exit 0
