#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-format
  rapidjson-dev libtinyxml2-dev libutfcpp-dev
  default-jdk-headless libssl-dev zlib1g-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libdeflate-dev
  libfreetype-dev fonts-dejavu-core
  libsqlcipher-dev sqlcipher libb64-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libvorbisidec-dev libmpg123-dev
  libsamplerate0-dev
  libflatbuffers-dev flatbuffers-compiler
  libcurl4-openssl-dev libminizip-dev
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
