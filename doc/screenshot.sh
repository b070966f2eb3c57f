#!/usr/bin/env bash
# Makes doc/preview.png, the README's picture of the sample's preview page: runs the demo, then
# takes a screenshot of its preview.html with headless Chromium (Debian package chromium).
#   doc/screenshot.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --workflow --preset demo >/dev/null 2>&1
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "needs Chromium on PATH (Debian: apt-get install chromium)" >&2
  exit 1
fi
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars "--user-data-dir=$profile")
# Chromium refuses to start as root without its sandbox turned off.
if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi
"$browser" "${flags[@]}" --window-size=1280,1500 "--screenshot=$root/doc/preview.png" \
  "file://$root/build/default/demo/preview.html" >/dev/null 2>&1
echo "wrote doc/preview.png"
