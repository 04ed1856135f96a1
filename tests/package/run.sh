#!/usr/bin/env bash
# The Debian package as a user meets it: built, checked (contents, lintian, desktop entry, AppStream), installed
# with apt, started from its menu entry's command by an ordinary user on Xvfb under openbox, one entry posted
# and the window closed through its frame; the entry must be in that user's ~/.local/share/Quendal/Bolsara and
# stay there, byte for byte, after the package is purged. Runs as root; cleans up after itself.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "tests/package/run.sh: run it as root: it installs and removes the package" >&2
  exit 1
fi

app_id=br.com.quendal.Bolsara
user=bolsara-tester
description="Teste do pacote instalado"
work=$(mktemp -d /tmp/bolsara-package.XXXXXX)
chmod 755 "$work"
pids=()
deb_name=
created_user=
was_installed=
dpkg-query -W -f='${Status}' bolsara 2>/dev/null | grep -q "install ok installed" && was_installed=yes

# Waits for another apt or dpkg to finish rather than failing on its lock.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"; }

fail() {
  echo "package test: $*" >&2
  exit 1
}

cleanup() {
  local status=$?
  set +e
  # The program first, the display last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null; done
  if [ -n "$was_installed" ]; then
    apt_get install --reinstall "$work/$deb_name" >/dev/null 2>&1
  elif dpkg-query -W -f='${Status}' bolsara 2>/dev/null | grep -q "install ok installed"; then
    apt_get purge bolsara >/dev/null 2>&1
  fi
  if [ "$status" -ne 0 ]; then
    [ ! -s "$work/bolsara.log" ] || sed 's/^/package test: bolsara said: /' "$work/bolsara.log" >&2
    echo "package test: FAILED" >&2
  fi
  [ -z "$created_user" ] || userdel "$user"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# Polls a command until it succeeds: wait_for SECONDS WHAT COMMAND...
wait_for() {
  local limit=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    ((SECONDS < limit)) || fail "gave up after waiting for $what"
    sleep 0.1
  done
}

quiet() { # COMMAND...: its output only when it fails
  "$@" >"$work/output" 2>&1 || { cat "$work/output"; fail "$1 failed"; }
}

# --- The package and its contents.
deb=$(bash scripts/package.sh | tail -n 1)
deb_name=$(basename "$deb")
cp "$deb" "$work/"
chmod 644 "$work/$deb_name"
version=$(dpkg-deb --field "$deb" Version)
[ "$deb_name" = "bolsara_${version}_amd64.deb" ] || fail "unexpected package name $deb_name"

depends=$(dpkg-deb --field "$deb" Depends)
for needed in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libsodium23 \
  qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core xdg-utils; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

root=$work/contents
dpkg-deb --extract "$deb" "$root"
share=$root/usr/share
for path in usr/bin/bolsara usr/share/bolsara/leiame.txt usr/share/applications/$app_id.desktop \
  usr/share/metainfo/$app_id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$app_id.svg \
  usr/share/man/man1/bolsara.1.gz usr/share/man/pt_BR/man1/bolsara.1.gz usr/share/doc/bolsara/copyright usr/share/doc/bolsara/changelog.gz; do
  [ -s "$root/$path" ] || fail "the package lacks /$path"
done
for size in 16 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
  file "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not a $size x $size PNG"
done
grep -qx "Icon=$app_id" "$share/applications/$app_id.desktop" || fail "the menu entry does not name the icon $app_id"
quiet desktop-file-validate "$share/applications/$app_id.desktop"
quiet appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml"
# The metainfo beside the menu entry and the icons it names.
quiet appstreamcli validate-tree --no-net "$root"
# Explained exceptions live in the package's own lintian overrides; notes at the info level are shown.
lintian_status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v "^running with root privileges" "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings (above)"
echo "package test: $deb_name holds what it should and passes lintian, desktop-file-validate, appstreamcli"

# --- Installed by apt, which brings what it depends on.
apt_get install --no-install-recommends --reinstall "$work/$deb_name" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt could not install $deb_name"; }
[ -x /usr/bin/bolsara ] || fail "/usr/bin/bolsara is not there after the install"

# --- An ordinary user with a home of its own.
if ! id "$user" >/dev/null 2>&1; then
  useradd --no-create-home --home-dir "$work/home" --shell /bin/sh "$user"
  created_user=yes
fi
[ "$(id -u "$user")" -ne 0 ] || fail "$user is root"
home=$work/home
runtime=$work/runtime
install -d -m 700 -o "$user" -g "$(id -g "$user")" "$home" "$runtime"
data=$home/.local/share/Quendal/Bolsara
ledger=$data/lendor.Bx

# --- A display with a window manager, so that the window can be closed through its frame.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 30 "Xvfb" test -s "$work/display"
DISPLAY=:$(cat "$work/display")
export DISPLAY
mkdir -p "$work/wm"
HOME=$work/wm openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { xdotool get_desktop >/dev/null 2>&1; }
wait_for 30 "openbox" wm_running

# --- Started as the menu entry starts it, as the user.
command=$(sed -n 's/^Exec=//p' "/usr/share/applications/$app_id.desktop")
[ "$(PATH=/usr/local/bin:/usr/bin:/bin command -v "$command")" = /usr/bin/bolsara ] ||
  fail "the menu entry's command '$command' is not /usr/bin/bolsara"
setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups -- \
  env -i HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY="$DISPLAY" PATH=/usr/local/bin:/usr/bin:/bin \
  LANG=C.UTF-8 "$command" >"$work/bolsara.log" 2>&1 &
program=$!
pids+=("$program")

# Searched again and again rather than with --sync: xdotool gives up at once when a window it looks at
# vanishes meanwhile (the prompt closing).
# Each window found is asked its title again: for a window going away as it searches, xdotool may match the
# title of the window it looked at before (the prompt taken for the main window).
window_titled() { # PATTERN: sets window to the program's visible window whose title matches
  local found title
  for found in $(xdotool search --onlyvisible --pid "$program" --name "$1" 2>/dev/null); do
    title=$(xdotool getwindowname "$found" 2>/dev/null) && [[ $title =~ $1 ]] && window=$found && return 0
  done
  return 1
}
wait_for 60 "the password prompt" window_titled "^Bolsara ${version}\$"
xdotool windowactivate --sync "$window"
xdotool key Return
wait_for 60 "the main window" window_titled 'by: Quendal$'
main=$window
# The desktop finds the menu entry of a window by its class.
# Read from the window itself: a search over every window fails whenever one of them vanishes meanwhile.
has_class() { xprop -id "$main" WM_CLASS 2>/dev/null | grep -q '"Bolsara"$'; }
wait_for 30 "the main window's class Bolsara (StartupWMClass)" has_class
xdotool windowactivate --sync "$main"
xdotool key Return
xdotool type --delay 20 "$description"
xdotool key Return ctrl+a
xdotool type --delay 20 "12,50"
xdotool key Return
ledger_has_entry() { [ -s "$ledger" ] && [ $(($(stat -c %s "$ledger") % 70)) -eq 0 ]; }
wait_for 30 "the posting in $ledger" ledger_has_entry

xdotool windowactivate --sync "$main"
xdotool key alt+F4
program_ended() { ! kill -0 "$program" 2>/dev/null; }
wait_for 30 "the program to end after alt+F4" program_ended
status=0
wait "$program" || status=$?
[ "$status" -eq 0 ] || fail "bolsara ended with $status"

# --- The entry, in the user's own folder, in the user's files.
size=$(stat -c %s "$ledger")
[ "$size" -eq 70 ] || fail "$ledger is $size bytes long, not one record"
# After its date, the only record: the description blank-padded to 45 bytes, 12,50 as ten-thousandths
# (125 000, little-endian), a credit (the option chosen at start), the balance 12,50; the wallet: 0 in the bank,
# 12,50 in the cash box.
amount='\x48\xe8\x01\x00\x00\x00\x00\x00'
zero='\x00\x00\x00\x00\x00\x00\x00\x00'
expected="a $description"
printf '%-45s%bC%b' "$expected" "$amount" "$amount" >"$work/record"
tail -c 62 "$ledger" | cmp - "$work/record" ||
  fail "the record holds '$(tail -c 62 "$ledger" | od -An -c)', not '$(od -An -c "$work/record")'"
printf '%b%b' "$zero" "$amount" | cmp - "$data/quiral.Bx" || fail "the wallet holds '$(od -An -tx1 "$data/quiral.Bx")'"
for file in "$ledger" "$data/quiral.Bx" "$home/.config/Quendal.ini"; do
  [ -f "$file" ] || fail "$file is missing"
  [ "$(stat -c %U "$file")" = "$user" ] || fail "$file does not belong to $user"
done
[ ! -e /usr/bin/lendor.Bx ] || fail "the installed program wrote its ledger into /usr/bin"
echo "package test: the entry '$expected' (12,50) is in $ledger, ${size} bytes"

# --- Purged, the user's data stay as they were.
(cd "$home" && find . -type f -exec sha256sum {} + | sort -k 2) >"$work/before"
apt_get purge bolsara >>"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt could not remove bolsara"; }
[ ! -e /usr/bin/bolsara ] || fail "/usr/bin/bolsara is still there after the purge"
(cd "$home" && find . -type f -exec sha256sum {} + | sort -k 2) >"$work/after"
cmp -s "$work/before" "$work/after" ||
  fail "the user's files changed with the purge: $(diff "$work/before" "$work/after")"
echo "package test: purged; the user's $(wc -l <"$work/after") files are untouched"
