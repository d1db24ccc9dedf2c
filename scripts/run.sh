#!/usr/bin/env bash
# Starts the player built by `make build` with the files given, or with the demo recording
# made by the build when none are given.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: Orvane needs a desktop session. Without one, try: xvfb-run -a -s '-screen 0 1280x1024x24' make run" >&2
  exit 1
fi
if [ $# -eq 0 ] && [ -f build/demo/orvane-demo.mp4 ]; then
  set -- "$PWD/build/demo/orvane-demo.mp4"
fi
exec build/bin/orvane "$@"
