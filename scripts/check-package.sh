#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package from a configured build tree and checks it: control
# fields, dependencies found by dpkg-shlibdeps, the exact file list, lintian (no
# error and no warning), and the desktop entry, .KTR file type and AppStream data it
# carries.
#   bash scripts/check-package.sh [BUILD_DIR] [--install]
# --install (root only) also installs the package with apt, starts the program the
# way the menu entry does and as `ktrv2-setup --version`, then removes it again. It
# is skipped when a ktrv2-setup package is installed already: that one is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
install=no
for arg in "$@"; do
  case "$arg" in
    --install) install=yes ;;
    *) build=$arg ;;
  esac
done

fail() { echo "check-package: $*" >&2; exit 1; }
bash scripts/setup.sh --package

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "$build is not a configured build tree"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cmake --build "$build" --target ktrv2-setup ktrv2-sim ktrv2-station
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb="$out/ktrv2-setup_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package at $deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = ktrv2-setup ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
depends=$(field Depends)
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libstdc++6 libc6; do
  grep -q "\\b$lib (>= " <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb --info "$deb" >/dev/null

expected=$(cat <<LIST
./usr/bin/ktrv2
./usr/bin/ktrv2-setup
./usr/bin/ktrv2-sim
./usr/bin/ktrv2-station
./usr/share/applications/org.ktrv2.setup.desktop
./usr/share/applications/org.ktrv2.station.desktop
./usr/share/doc/ktrv2-setup/changelog.gz
./usr/share/doc/ktrv2-setup/copyright
./usr/share/icons/hicolor/128x128/apps/org.ktrv2.setup.png
./usr/share/icons/hicolor/16x16/apps/org.ktrv2.setup.png
./usr/share/icons/hicolor/24x24/apps/org.ktrv2.setup.png
./usr/share/icons/hicolor/256x256/apps/org.ktrv2.setup.png
./usr/share/icons/hicolor/32x32/apps/org.ktrv2.setup.png
./usr/share/icons/hicolor/48x48/apps/org.ktrv2.setup.png
./usr/share/icons/hicolor/64x64/apps/org.ktrv2.setup.png
./usr/share/icons/hicolor/scalable/apps/org.ktrv2.setup.svg
./usr/share/man/man1/ktrv2.1.gz
./usr/share/man/man1/ktrv2-setup.1.gz
./usr/share/man/man1/ktrv2-sim.1.gz
./usr/share/man/man1/ktrv2-station.1.gz
./usr/share/metainfo/org.ktrv2.setup.metainfo.xml
./usr/share/mime/packages/org.ktrv2.setup.xml
LIST
)
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") >&2 || true
  fail "the package's file list differs (< expected, > found)"
fi

# Debian's own rules for a package. An override belongs in the package only with
# a comment that says why the rule does not apply.
# (As root it warns on standard error that root is not needed; that is no finding.)
lintian --fail-on error,warning "$deb" >"$out/lintian.log" 2>"$out/lintian.err" ||
  fail "lintian: $(cat "$out/lintian.log" "$out/lintian.err")"
grep -E '^[EW]: ' "$out/lintian.log" >&2 && fail "lintian reports errors or warnings"

# The data files as installed, checked by the desktop's own tools.
mkdir "$out/root"
dpkg-deb -x "$deb" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/org.ktrv2.setup.desktop"
desktop-file-validate "$out/root/usr/share/applications/org.ktrv2.station.desktop"
appstreamcli validate --no-net --pedantic \
  "$out/root/usr/share/metainfo/org.ktrv2.setup.metainfo.xml" >/dev/null ||
  fail "AppStream metainfo does not validate"
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
  "$out/root/usr/share/metainfo/org.ktrv2.setup.metainfo.xml" || fail "the metainfo names another licence"
for page in ktrv2 ktrv2-setup ktrv2-sim ktrv2-station; do
  gzip -t "$out/root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is no gzip file"
done
# The .KTR file type: shared-mime-info's own tool builds a database from it, with
# one glob for the extension in either case (a glob without the case-sensitive flag,
# ",cs", matches *.KTR and *.ktr alike); the desktop entry claims the type and
# passes the file (%f) to the program.
mime=$out/root/usr/share/mime
# (XDG_DATA_DIRS names the folder, or the tool warns that none would look there.)
XDG_DATA_DIRS="$out/root/usr/share" update-mime-database "$mime" 2>"$out/mime.log" || fail "update-mime-database: $(cat "$out/mime.log")"
[ ! -s "$out/mime.log" ] || fail "update-mime-database: $(cat "$out/mime.log")"
grep -qx '[0-9]*:application/x-ktrv2-settings:\*\.ktr' "$mime/globs2" ||
  fail "no *.ktr glob for application/x-ktrv2-settings in the MIME database"
desktop=$out/root/usr/share/applications/org.ktrv2.setup.desktop
grep -qx 'MimeType=application/x-ktrv2-settings;' "$desktop" || fail "the desktop entry lacks the MimeType"
grep -qx 'Exec=ktrv2-setup %f' "$desktop" || fail "the desktop entry does not pass the file (%f)"
for size in 16 32 48 256; do
  file "$out/root/usr/share/icons/hicolor/${size}x${size}/apps/org.ktrv2.setup.png" |
    grep -q "$size x $size" || fail "the ${size}x${size} icon is not ${size} pixels square"
done
echo "check-package: $(basename "$deb") ($(stat -c %s "$deb") bytes): fields, dependencies and files as expected"

[ "$install" = yes ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: not root; install check skipped"
  exit 0
fi
if dpkg-query -W -f='${Status}' ktrv2-setup 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-package: a ktrv2-setup package is installed already; install check skipped"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
cp "$deb" "$out/pkg.deb" # apt reads a local package only by a path it can see
apt-get install -y -qq --no-install-recommends "$out/pkg.deb" >/dev/null
remove() { apt-get remove -y -qq ktrv2-setup >/dev/null; }
trap 'remove; rm -rf "$out"' EXIT

[ "$(cd / && ktrv2-setup --version | head -1)" = "ktrv2-setup $version" ] || fail "ktrv2-setup --version"
# shared-mime-info's trigger has taken the file type into the system's database.
if [ -f /usr/share/mime/globs2 ]; then
  grep -q ':application/x-ktrv2-settings:\*\.ktr$' /usr/share/mime/globs2 ||
    fail "the installed package's file type is not in /usr/share/mime/globs2"
fi
# The menu entry's command as a file manager runs it to open a settings file (%f
# replaced by the file), started with no display of its own: it must still be
# running after a moment (not ended by a missing library, plugin or resource).
head -c 201 /dev/zero >"$out/start.KTR"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/org.ktrv2.setup.desktop)
exec_line=${exec_line/\%f/$out/start.KTR}
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$out/config" $exec_line &
pid=$!
sleep 3
kill -0 "$pid" 2>/dev/null || fail "the menu entry's command ended at once"
kill "$pid"
wait "$pid" 2>/dev/null || true

remove
trap 'rm -rf "$out"' EXIT
[ ! -e /usr/bin/ktrv2-setup ] || fail "/usr/bin/ktrv2-setup is left after removal"
if [ -f /usr/share/mime/globs2 ] && grep -q 'application/x-ktrv2-settings' /usr/share/mime/globs2; then
  fail "the file type is left in /usr/share/mime/globs2 after removal"
fi
echo "check-package: installed with apt, started from the menu entry's command, removed cleanly"
