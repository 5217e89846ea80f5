#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
set -eu
pkgs=(
  build-essential cmake pkg-config ninja-build
  libxvidcore-dev libsdl2-dev libfreetype-dev fonts-dejavu-core libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libsecret-1-dev
  libjpeg62-turbo-dev libyuv-dev libavcodec-dev libswscale-dev clang libclang-rt-14-dev xvfb xauth valgrind man-db groff-base
  lintian
  libmicrohttpd-dev libtomlplusplus-dev nlohmann-json3-dev ffmpeg curl openssl chromium chromium-driver systemd
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  run=(sudo)
else
  echo "setup: cannot install packages (not root, no sudo). Please install:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq || true
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
