#!/usr/bin/env bash
# Runs the focus tests in a virtual X display: focus_under_xvfb.sh FOCUS_TESTS
set -uo pipefail
for tool in Xvfb xdotool xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "focus_under_xvfb: $tool is missing (scripts/install-deps installs it); skipped"
    exit 77
  fi
done
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/../scenarios/lsan_system_libs.supp"
# X11 alone: a window that could not reach the display must not open through another driver.
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy timeout 120 bash "$(dirname "$0")/../scenarios/own_xvfb.sh" "$@"
