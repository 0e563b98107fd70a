#!/usr/bin/env bash
# The Debian packages, as CPack makes them from the build (cmake/Package.cmake).
#   packages.sh build BUILD_DIR OUT_DIR
#       makes zem-pinball and zem-board in OUT_DIR, emptied first
#   packages.sh run BUILD_DIR OUT_DIR VERSION RELEASES TABLE KEYS_FILE
#       checks each package's fields, Depends (every library its programs link, and the package
#       that has it), copyright and changelog (the release history, entry for entry); unpacks both
#       with dpkg-deb -x into a scratch root; plays TABLE headless from the unpacked game and
#       compares the trace and render with the build tree's; checks the unpacked unit and its
#       drop-ins with systemd-analyze; runs the unpacked server on a scratch database: an
#       account, a post, the board's page with the post on it; and the unpacked load tool
#   packages.sh lifecycle OUT_DIR
#       as root, over a copy-on-write view of this system: installs both with dpkg, adds an account
#       as zem-board, edits the conffile, upgrades zem-board to a next revision (the edit and the
#       database kept), removes both (the database kept) and purges zem-board (the conffile gone,
#       the database kept); 77 when not root or without overlayfs
#   packages.sh lintian OUT_DIR
#       lintian on both packages: no error
set -uo pipefail
mode=$1
fail() { echo "packages ($mode): $*"; exit 1; }
packages=(zem-pinball zem-board)

deb_of() { # the one .deb of a package in $out
  local found=("$out/$1"_*.deb)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "$out holds no single $1 package: ${found[*]}"
  printf '%s\n' "${found[0]}"
}

case $mode in
build)
  build=$2 out=$3
  rm -rf "$out"
  cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 || { cat "$out.log"; fail "cpack failed"; }
  for pkg in "${packages[@]}"; do
    deb=$(deb_of "$pkg") || exit 1
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KB"
  done
  ;;

run)
  build=$2 out=$3 version=$4 releases=$5 table=$6 keys=$7
  work=$(mktemp -d)
  dir=$work
  source "$(dirname "$0")/headless_play.sh"
  source "$(dirname "$0")/../server/board_run.sh"
  trap 'stop_board; rm -rf "$work"' EXIT
  root=$work/root
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

  # The release history, "VERSION DATE" newest first, as each changelog must tell it.
  grep -E '^[0-9]+\.[0-9]+\.[0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2}$' "$releases" >"$work/releases"
  [ -s "$work/releases" ] || fail "no release in $releases"

  for pkg in "${packages[@]}"; do
    deb=$(deb_of "$pkg") || exit 1
    [ "$(dpkg-deb -f "$deb" Package)" = "$pkg" ] || fail "$deb is not $pkg"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$pkg is version $(dpkg-deb -f "$deb" Version), not $version"
    mkdir -p "$work/$pkg"
    dpkg-deb -x "$deb" "$work/$pkg" || fail "dpkg-deb -x $pkg failed"
    dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $pkg failed"

    # Every library a program links comes from a package the Depends name.
    depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
    while IFS= read -r program; do
      for lib in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
        owner=$(dpkg -S "/lib/$multiarch/$lib" "/usr/lib/$multiarch/$lib" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$owner" ] || fail "no package has $lib, which ${program#"$work/$pkg"} links"
        grep -qx "$owner" <<<"$depends" || fail "$pkg links $lib (from $owner), which its Depends do not name: $depends"
      done
    done < <(find "$work/$pkg" -type f -perm -u+x -path '*bin/*' -o -type f -perm -u+x -path '*/games/*')

    # The copyright file in the machine-readable format; the changelog, one entry a release.
    doc=$work/$pkg/usr/share/doc/$pkg
    head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
      fail "$pkg's copyright file is not in the machine-readable format"
    zcat "$doc/changelog.Debian.gz" >"$work/$pkg.changelog" || fail "$pkg has no changelog.Debian.gz"
    head -1 "$work/$pkg.changelog" | grep -qx "$pkg ($version) unstable; urgency=medium" ||
      fail "$pkg's changelog starts with: $(head -1 "$work/$pkg.changelog")"
    told=$(paste -d' ' \
      <(sed -n "s/^$pkg (\([^)]*\)-[0-9]*) .*/\1/p" "$work/$pkg.changelog") \
      <(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$work/$pkg.changelog" | while read -r when; do date -u -d "$when" +%F; done))
    [ "$told" = "$(cat "$work/releases")" ] || fail "$pkg's changelog tells the releases as: $told"
  done

  dpkg-deb -f "$(deb_of zem-board)" Depends | grep -q 'adduser' || fail "zem-board does not depend on adduser"
  dpkg-deb --ctrl-tarfile "$(deb_of zem-board)" | tar -xO ./conffiles | grep -qx /etc/zem-board/zem-board.conf ||
    fail "zem-board's conffiles do not hold /etc/zem-board/zem-board.conf"

  # The unpacked game plays as the build tree's.
  for file in usr/games/zem-pinball usr/games/zem-table usr/share/zem-pinball/phrases.tsv \
              "usr/share/zem-pinball/tables/$table.qmt" usr/share/applications/zem-pinball.desktop \
              usr/share/man/man6/zem-pinball.6.gz; do
    [ -f "$root/$file" ] || fail "the packages have no /$file"
  done
  play build "$build/bin/zem-pinball"
  play package "$root/usr/games/zem-pinball"
  same_runs build package "the packaged game"

  # The unit and its drop-ins, as systemd reads them: no key unknown or refused. The program's
  # path points into the scratch root.
  mkdir -p "$work/units/zem-board.service.d"
  sed "s|/usr/bin/zem-board|$root/usr/bin/zem-board|" "$root/lib/systemd/system/zem-board.service" \
    >"$work/units/zem-board.service"
  cp "$root"/usr/share/zem-board/systemd/*.conf "$work/units/zem-board.service.d/"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no "$work/units/zem-board.service" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log"; fail "systemd-analyze verify refused the unit"; }
    [ ! -s "$work/verify.log" ] || { cat "$work/verify.log"; fail "systemd-analyze verify warned about the unit"; }
  fi
  grep -qx 'ZEM_BOARD_LISTEN=127.0.0.1:8080' "$root/etc/zem-board/zem-board.conf" ||
    fail "the board does not listen on loopback by default"

  # The unpacked server: an account, a post, and the page that shows it.
  start_board "$root/usr/bin/zem-board" "$work/board.sqlite" QMTKrs package-test-password
  post_score 'QMTKrs:package-test-password' QMTMeadow Ann 4321
  page=$(curl -sS --max-time 10 "$base/board/QMTMeadow") || fail "the board's page could not be read"
  grep -q '<th scope="row">Ann</th><td>4321</td>' <<<"$page" || { echo "$page"; fail "the page does not show Ann's 4321"; }
  stop_board
  "$root/usr/bin/zem-board-load" --database "$work/load.sqlite" --seconds 0.5 --clients 4 >"$work/load.log" 2>&1 ||
    { cat "$work/load.log"; fail "the unpacked zem-board-load failed"; }
  echo "packages: both unpacked; $table played as the build tree's ($(wc -l <"$work/build.trace") trace lines); the board took a post and showed it"
  ;;

lifecycle)
  # As root, in a mount namespace of its own over a copy-on-write view of this system (overlayfs),
  # so nothing here reaches the real one.
  out=$2
  [ "$(id -u)" = 0 ] || { echo "SKIPPED: installing packages wants root"; exit 77; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/upper" "$work/scratch" "$work/merged"
  cp "$(deb_of zem-pinball)" "$work/upper/zem-pinball.deb" && cp "$(deb_of zem-board)" "$work/upper/zem-board.deb" || exit 1
  cat >"$work/upper/lifecycle.sh" <<'INNER'
set -u
export DEBIAN_FRONTEND=noninteractive
fail() { echo "packages (lifecycle): $*"; exit 1; }
conf=/etc/zem-board/zem-board.conf state=/var/lib/zem-board
dpkg -i /zem-pinball.deb /zem-board.deb >/install.log 2>&1 || { cat /install.log; fail "dpkg -i failed"; }
getent passwd zem-board >/dev/null || fail "no zem-board user after the install"
[ "$(stat -c %U:%a "$state")" = zem-board:700 ] || fail "$state is $(stat -c %U:%a "$state")"
printf 'pw-lifecycle\n' | runuser -u zem-board -- zem-board --database "$state/board.sqlite" add-account QMTKrs \
  >/dev/null || fail "add-account as zem-board failed"
sed -i 's/^ZEM_BOARD_LISTEN=.*/ZEM_BOARD_LISTEN=127.0.0.1:8099/' "$conf"
# An upgrade to the next revision keeps the edited conffile and the database.
mkdir /next && dpkg-deb -R /zem-board.deb /next/root &&
  sed -i 's/^Version: \(.*\)-\([0-9]*\)$/Version: \1-9\2/' /next/root/DEBIAN/control &&
  dpkg-deb -b /next/root /next/zem-board.deb >/dev/null || fail "the next revision could not be made"
dpkg -i /next/zem-board.deb >/upgrade.log 2>&1 || { cat /upgrade.log; fail "the upgrade failed"; }
grep -qx 'ZEM_BOARD_LISTEN=127.0.0.1:8099' "$conf" || fail "the upgrade lost the edited $conf"
[ -s "$state/board.sqlite" ] || fail "the upgrade lost the database"
dpkg -r zem-board zem-pinball >/remove.log 2>&1 || { cat /remove.log; fail "dpkg -r failed"; }
[ -s "$state/board.sqlite" ] || fail "the removal took the database"
[ -f "$conf" ] || fail "the removal took $conf"
dpkg -P zem-board >/purge.log 2>&1 || { cat /purge.log; fail "dpkg -P failed"; }
[ ! -e "$conf" ] || fail "the purge left $conf"
[ -s "$state/board.sqlite" ] || fail "the purge took the database"
echo "packages (lifecycle): installed, upgraded (conffile and database kept), removed and purged (database kept)"
INNER
  unshare -m --propagation private bash -c '
    mount -t overlay overlay -o lowerdir=/,upperdir="$1/upper",workdir="$1/scratch" "$1/merged" 2>/dev/null ||
      { echo "SKIPPED: no overlayfs here"; exit 77; }
    for d in proc sys dev; do mount --rbind "/$d" "$1/merged/$d"; done
    chroot "$1/merged" /bin/bash /lifecycle.sh' lifecycle "$work"
  ;;

lintian)
  out=$2
  debs=()
  for pkg in "${packages[@]}"; do debs+=("$(deb_of "$pkg")") || exit 1; done
  lintian --pedantic --display-info "${debs[@]}" >"$out.lintian" 2>&1
  grep -v '^running with root privileges' "$out.lintian"
  if grep -q '^E: ' "$out.lintian"; then fail "lintian found errors"; fi
  ;;

*) fail "unknown mode (build, run or lintian)" ;;
esac
