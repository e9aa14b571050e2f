#!/usr/bin/env bash
# The web page's tests: builds the page (wasm preset) and the release build's zelbundle,
# zelextract and make_demo_bundle it is compared with, then runs web/tests/browser_test.mjs in
# Debian's headless Chromium against the page served on 127.0.0.1. Prints the figures; keeps the
# screenshots and figures in build/wasm/web/test-artifacts. Skipped, with one line, only where
# Chromium or Emscripten cannot be installed. ZEL_CHROMIUM names another Chromium than Debian's
# /usr/bin/chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's packages the page and its tests need (dpkg-dev unpacks the source packages of libsndfile
# and its formats' libraries, which the page's configure builds with Emscripten, and of the
# installed libsoxr-dev, which it builds for "match"; sox and its formats make the tests' edited
# sounds).
packages=(emscripten node-acorn esbuild node-jszip dpkg-dev libsoxr-dev chromium npm sox libsox-fmt-all)
missing=()
for package in "${packages[@]}"; do
  # A nodejs that brings its own npm (as nodesource's does) needs no npm package.
  [[ $package == npm ]] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})) && [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y "${missing[@]}" >/dev/null 2>&1; } || true
fi
if ! command -v em++ >/dev/null || ! command -v esbuild >/dev/null; then
  echo "web tests skipped: Emscripten (Debian's emscripten, esbuild) cannot be installed here"
  exit 0
fi
chromium=${ZEL_CHROMIUM:-/usr/bin/chromium}
if [[ ! -x $chromium ]]; then
  echo "web tests skipped: Chromium (Debian's chromium) cannot be installed here"
  exit 0
fi

cmake --preset wasm >/dev/null
cmake --build --preset wasm
cmake --preset release >/dev/null
cmake --build --preset release --target zelbundle zelextract make_demo_bundle

(cd web/tests && npm ci --no-audit --no-fund --loglevel=error)
NODE_PATH=/usr/share/nodejs node --test-reporter=tap web/tests/browser_test.mjs \
  --site build/wasm/web/site --programs build/release/programs \
  --demo-maker build/release/demo-maker/make_demo_bundle \
  --artifacts build/wasm/web/test-artifacts --chromium "$chromium"
