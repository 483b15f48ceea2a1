#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, only those that are
# missing. Quiet when everything is there. With --tests it also installs the
# outside programs and libraries the tests check our code against; the
# program itself never links them.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-websockets-dev qt6-qpa-plugins
  libgl-dev libbenchmark-dev
  libxcb1-dev # asks the X server whether a compositing manager runs
  lld # a faster linker (the build falls back to the default one without it)
)

test_packages=(
  python3-websockets python3-zeroconf # the remote API: a real WebSocket client and mDNS codec
  stm32flash # STM32 serial bootloader: a real client for the bootloader simulator
  zbar-tools libqrcodegencpp-dev # QR codes: a real decoder and a reference encoder
  chromium # the motion panel's page in a real browser, headless
  xvfb # the frameless dialogs on a real X server without a compositing manager
  openbox # a real window manager: where the frameless windows and their popups open
  libxcb-xtest0-dev # keys held down on that X server, repeated by the server itself
)

if [ "${1:-}" = "--tests" ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "error: these packages are missing and installing them needs root or sudo: ${missing[*]}" >&2
  exit 1
fi

echo "Installing ${missing[*]} ..."
log=$(mktemp)
if ! { "${sudo[@]}" apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
       --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "error: installing ${missing[*]} failed" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
