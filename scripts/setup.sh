#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Safe to run again: each step checks first.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# JUCE 8 module sources are taken from Debian 13, pinned low so nothing else moves.
trixie_src=/etc/apt/sources.list.d/trixie.sources
trixie_pin=/etc/apt/preferences.d/trixie-low
need_update=0
if [ ! -f "$trixie_src" ]; then
  mirror=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  [ -n "$mirror" ] || mirror="http://deb.debian.org/debian"
  $SUDO tee "$trixie_src" >/dev/null <<SRC
Types: deb
URIs: $mirror
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi
if [ ! -f "$trixie_pin" ]; then
  $SUDO tee "$trixie_pin" >/dev/null <<PIN
Package: *
Pin: release n=trixie
Pin-Priority: 100
PIN
  need_update=1
fi

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libbenchmark-dev
  libasound2-dev libcurl4-gnutls-dev libflac-dev libfontconfig-dev libfreetype-dev libgl-dev
  libgtk-3-dev libjpeg-dev libpng-dev libvorbis-dev libogg-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxrender-dev libxcomposite-dev
  zlib1g-dev libjack-jackd2-dev ladspa-sdk
  lilv-utils lv2-dev sordi jalv jackd2 xvfb xauth xdotool sox chromium
  clang-14 libclang-rt-14-dev llvm-14   # the fuzz build (libFuzzer) and readable sanitizer stacks
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
juce_ok=0
if dpkg-query -W -f='${Status} ${Version}' juce-modules-source-data 2>/dev/null | grep -q "install ok installed 8\."; then
  juce_ok=1
fi

if [ "${#missing[@]}" -gt 0 ] || [ "$juce_ok" -eq 0 ] || [ "$need_update" -eq 1 ]; then
  $SUDO apt-get update -q
fi
if [ "$juce_ok" -eq 0 ]; then
  # Debian 12's JUCE 7 packages conflict with the JUCE 8 sources.
  for old in juce-modules-source juce-modules-source-data juce-tools; do
    if dpkg-query -W -f='${Status}' "$old" 2>/dev/null | grep -q "install ok installed"; then
      $SUDO apt-get remove -y -q "$old"
    fi
  done
  $SUDO apt-get install -y -q -t trixie --no-install-recommends juce-modules-source-data
fi
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The front ends build with Vite 7, which needs Node 20.19 or later (Debian 12 has 18):
# take Node and npm from Debian 13 when what is installed is older or missing.
node_ok=0
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' && node_ok=1
fi
if [ "$node_ok" -eq 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q -t trixie --no-install-recommends nodejs npm
fi

test -d /usr/share/juce/modules/juce_core || { echo "JUCE modules missing after set-up" >&2; exit 1; }
echo "setup: ok"
