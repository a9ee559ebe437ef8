#!/usr/bin/env bash
# Installs what the build, the program and the tests need, from Debian's and npm's packages.
# Idempotent: it installs only what is missing and runs 'apt-get update' only then. libFLAC and
# libpng are linked only into the benchmarks that measure the engine's decoders beside them;
# FreeType (with the DejaVu and URW faces) only into the font reader's test, as its reference.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

pkgs=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev liblua5.4-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-tools glslc spirv-tools vulkan-validationlayers lua5.4
  libgl-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0
  xvfb xauth python3
  clang libclang-rt-14-dev
  flac sox genisoimage libjpeg-turbo-progs
  pngcheck python3-pil unzip
  libflac-dev libpng-dev
  binutils-mipsel-linux-gnu
  libfreetype-dev fonts-dejavu-core fonts-urw-base35

)

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm fetches the fonts; a machine whose Node.js came from elsewhere already has it.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The four open fonts the text faces use, taken from npm packages that ship the .ttf files.
fonts="$here/.cache/fonts"
mkdir -p "$fonts"
fetch_font() { # package, file inside the package, name to keep it under
  local pkg=$1 inner=$2 name=$3
  [ -s "$fonts/$name" ] && return 0
  local tmp
  tmp=$(mktemp -d)
  if (cd "$tmp" && npm pack --silent "$pkg" >/dev/null 2>&1); then
    local tgz
    tgz=$(ls "$tmp"/*.tgz 2>/dev/null | head -n 1)
    if [ -n "$tgz" ]; then
      local found
      found=$(tar -tzf "$tgz" | grep -E "/$inner\$" | head -n 1 || true)
      if [ -n "$found" ]; then
        tar -xzf "$tgz" -C "$tmp" "$found"
        cp "$tmp/$found" "$fonts/$name"
      fi
    fi
  fi
  rm -rf "$tmp"
  [ -s "$fonts/$name" ] || echo "setup: could not fetch $name from $pkg (text faces fall back)" >&2
}
fetch_font @expo-google-fonts/chango 'Chango_400Regular.ttf' Chango-Regular.ttf
fetch_font @expo-google-fonts/rubik-mono-one 'RubikMonoOne_400Regular.ttf' RubikMonoOne-Regular.ttf
fetch_font @expo-google-fonts/press-start-2p 'PressStart2P_400Regular.ttf' PressStart2P-Regular.ttf
fetch_font @expo-google-fonts/dotgothic16 'DotGothic16_400Regular.ttf' DotGothic16-Regular.ttf

# The glTF validator the model tests run over the test kit's GLB files (their test skips without it).
validator="$here/.cache/gltf-validator"
if [ ! -s "$validator/node_modules/gltf-validator/package.json" ]; then
  mkdir -p "$validator"
  (cd "$validator" && npm install --silent --no-audit --no-fund --no-save gltf-validator@2.0.0-dev.3.10 >/dev/null 2>&1) ||
    echo "setup: could not install gltf-validator from npm (its test skips)" >&2
fi
exit 0
