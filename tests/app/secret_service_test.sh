#!/bin/sh
# Runs the Secret Service suite (the binary given first) in a private D-Bus
# session with a fresh keyring, unlocked with a password from stdin, in a
# throw-away home. Tells the suite whether the service could be started, so
# that a suite that cannot run says why when it fails.
binary="$1"
shift
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/run" && chmod 700 "$home/run"

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        KORVAN_SECRET_SERVICE="$tool is not installed" "$binary" "$@"
        exit $?
    fi
done

HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
    dbus-run-session -- sh -c '
        binary="$1"
        shift
        # In the foreground, so that it can be stopped by its id afterwards.
        echo korvan-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
        daemon=$!
        KORVAN_SECRET_SERVICE="gnome-keyring-daemon did not come up on the session bus"
        tries=0
        while [ $tries -lt 200 ] && kill -0 $daemon 2>/dev/null; do
            if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
                    grep -q "boolean true"; then
                KORVAN_SECRET_SERVICE=started
                break
            fi
            tries=$((tries + 1))
            sleep 0.1
        done
        export KORVAN_SECRET_SERVICE
        "$binary" "$@"
        status=$?
        kill $daemon 2>/dev/null
        wait $daemon 2>/dev/null
        exit $status' sh "$binary" "$@"
