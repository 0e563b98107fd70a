#!/usr/bin/env bash
# Checks one installed desktop file with the tool the desktops use; a missing tool or file skips
# (77: scripts/install-deps package installs the tools, and the build makes the files with them).
#   desktop_files.sh entry FILE      desktop-file-validate
#   desktop_files.sh metainfo FILE   appstreamcli validate --no-net
#   desktop_files.sh man PAGE...     each page renders at 80 columns without a warning from man
set -uo pipefail
kind=$1; shift
need() {
  command -v "$1" >/dev/null || { echo "desktop_files: $1 is missing; skipped"; exit 77; }
}
for file in "$@"; do
  [ -f "$file" ] || { echo "desktop_files: $file was not made (its tool was missing); skipped"; exit 77; }
done
case $kind in
  entry) need desktop-file-validate; exec desktop-file-validate "$@" ;;
  metainfo) need appstreamcli; exec appstreamcli validate --no-net "$@" ;;
  man)
    need man
    status=0
    for page in "$@"; do
      warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
      lines=$(MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l)
      if [ -n "$warnings" ] || [ "$lines" -lt 10 ]; then
        echo "desktop_files: $page: $lines lines; warnings: $warnings"
        status=1
      fi
    done
    exit $status ;;
esac
echo "desktop_files: unknown kind $kind"; exit 2
