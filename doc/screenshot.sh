#!/usr/bin/env bash
# Makes doc/preview.png, the README's picture of the sample's preview page: runs the demo, then
# takes a screenshot of its preview.html with headless Chromium (Debian package chromium), 1400
# pixels wide, and checks that the page (or PAGE) needs no sideways scrolling at that width.
#   doc/screenshot.sh [PAGE]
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
page=$(realpath "${1:-$root/build/default/demo/preview.html}")
if [ $# -eq 0 ]; then
  "$browser" "${flags[@]}" --window-size=1400,1600 "--screenshot=$root/doc/preview.png" \
    "file://$page" >/dev/null 2>&1
  echo "wrote doc/preview.png"
fi
# The page in a frame 1400 pixels wide: its width with and without what overflows.
cat > "$profile/measure.html" <<'HTML'
<!DOCTYPE html><html><body><pre id="out">not measured</pre>
<iframe id="page" style="width:1400px;height:900px;border:0"></iframe>
<script>
const page = document.getElementById('page');
page.onload = () => {
  const root = page.contentDocument.documentElement;
  document.getElementById('out').textContent = 'widths ' + root.scrollWidth + ' ' + root.clientWidth;
};
page.src = decodeURIComponent(location.hash.slice(1));
</script></body></html>
HTML
widths=$("$browser" "${flags[@]}" --allow-file-access-from-files --virtual-time-budget=5000 \
  --dump-dom "file://$profile/measure.html#file://$page" 2>/dev/null | grep -o 'widths [0-9]* [0-9]*' || true)
read -r _ scroll client <<< "$widths"
if [ -z "${client:-}" ] || [ "$scroll" -gt "$client" ]; then
  echo "$page scrolls sideways at 1400 pixels (${widths:-not measured})" >&2
  exit 1
fi
echo "$page: no sideways scrolling at 1400 pixels"
