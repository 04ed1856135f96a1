#!/usr/bin/env bash
# Installs what building, running and testing Bolsara needs on Debian 12, without questions.
# libclang-rt-14-dev holds libFuzzer and the sanitizer runtimes of clang (only recommended by clang).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libsodium-dev
          fonts-dejavu-core fonts-liberation2 libbenchmark-dev xvfb xauth openbox poppler-utils clang time
          libclang-rt-14-dev)
packages+=(exfatprogs exfat-fuse)  # the data-safety tests on a file system without hard links
packages+=(dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream xdotool x11-utils)  # the Debian package: build, icons, checks, driving it
packages+=(python3 strace gdb)  # the power-cut test traces the program's file system calls; a core dump shows what memory holds
packages+=(qt6-translations-l10n python3 python3-xlib python3-gi gir1.2-atspi-2.0 at-spi2-core dbus-daemon cups-daemon cups-client cups-core-drivers)  # Qt's own texts in Portuguese; tests/outside reads the windows (accessibility bus) and prints on its own cupsd
packages+=(libreoffice-calc-nogui)  # tests/outside opens the exported spreadsheet in a headless Calc
packages+=(libxcb1-dev libcups2-dev)  # the window manager's frame read from X11, so windows stand exactly where they belong; a print queue's default orientation
packages+=(locales x11-xkb-utils xclip)  # mixed regional settings, other keyboard layouts and exact pastes in the tests
packages+=(metacity xfwm4 icewm fluxbox)  # tests/outside places and closes windows under other window managers too
packages+=(xdg-utils)  # help opened through the desktop's handler of text files, one that fails in the tests
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
