#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer under wine, in a wine prefix of this test's own:
#   xvfb-run -a -s "-screen 0 1280x900x24" bash tests/windows/install-test.sh \
#     INSTALLER.exe UNPACKED-ZIP-FOLDER OUT-FOLDER
# Checks that the zip carries the program's licence and notices naming every DLL in
# it, and that the installer shows the licence on a page of its own (screenshot
# OUT/installer-licence.png; the installer is then cancelled).
# Installs silently for the current user, then for all users, and checks each time
# the installed files (the zip's, byte for byte, and the uninstaller), the
# Start-menu entry, the "Apps & features" entry and the .KTR file type in the
# registry. Starts the program from its Start-menu entry (screenshot
# OUT/installed-window.png), opens a .KTR file through the file type with `wine
# start` and reads its names back from the four panels (screenshot
# OUT/installed-open-ktr.png; OUT/allusers-*.png for all users). Then runs the
# quiet uninstall string and checks that no file, shortcut or registry key of the
# installer's is left, while the user's own file and the program's settings stay.
# Needs wine64, xdotool, xclip, ImageMagick's import and icoutils' wrestool
# (scripts/setup.sh --windows).
set -euo pipefail
installer=$(realpath "$1")
zipdir=$(realpath "$2")
out=$(realpath "$3")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

export WINEPREFIX=$out/install-prefix
export WINEDEBUG=-all
# No Mono or Gecko installs; no menu entries or file types exported to the Linux
# desktop of whoever runs the test.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Nothing of the build's own on the DLL or plug-in path: the installed program
# must find everything beside itself.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM

tmp=$(mktemp -d)
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
failed=0
fail() {
  echo "install-test: $*" >&2
  failed=1
}
die() {
  echo "install-test: $*" >&2
  exit 1
}

# A wine program with its output through files: the wine server and the programs
# it starts outlive the call and would hold a pipe open.
w() {
  "$wine" "$@" </dev/null >"$tmp/out" 2>"$tmp/err"
  local status=$?
  tr -d '\r' <"$tmp/out"
  return $status
}
# Waits until every program in the prefix has ended (the server then ends too).
settle() { "$wineserver" -w </dev/null >/dev/null 2>&1 || true; }
# A registry value's data, empty when the key or value is missing.
regvalue() { # KEY VALUE (VALUE "" for the default value)
  local args=(/v "$2")
  [ -n "$2" ] || args=(/ve)
  w reg query "$1" "${args[@]}" 2>/dev/null |
    sed -n 's/^ \{4\}.\{0,\}  \{1,\}REG_[A-Z_]\{1,\} \{1,\}\(.*\)$/\1/p' | head -1 || true
}
haskey() { w reg query "$1" >/dev/null 2>&1; }
unixpath() { w winepath -u "$1"; }

# The installer asks Windows for no administrator rights (wine's user has them
# anyway, so only its manifest shows it), and names itself in its version block.
wrestool -x --raw --type=24 "$installer" >"$tmp/manifest" 2>/dev/null ||
  fail "the installer carries no manifest"
grep -q 'requestedExecutionLevel level="asInvoker"' "$tmp/manifest" ||
  fail "the installer asks for more than the user's rights: $(grep -o 'requestedExecutionLevel[^/]*' "$tmp/manifest")"
wrestool -x --raw --type=16 "$installer" 2>/dev/null | iconv -f UTF-16LE -t UTF-8 2>/dev/null |
  tr -c '[:print:]' ' ' >"$tmp/version" || true
grep -q 'ProductName *KT-RV2 Setup' "$tmp/version" || fail "the installer's version block lacks its product name"

# The program's licence travels with it, and every DLL beside it is named in the
# notices, which carry the texts of the licences they are under and say where
# Qt's source is to be had.
grep -q "GNU GENERAL PUBLIC LICENSE" "$zipdir/LICENSE.txt" 2>/dev/null &&
  grep -q "Version 3, 29 June 2007" "$zipdir/LICENSE.txt" ||
  fail "the zip does not carry the program's licence as LICENSE.txt"
notices=$zipdir/THIRD-PARTY-NOTICES.txt
if [ -f "$notices" ]; then
  while read -r dll; do
    grep -qF "$(basename "$dll")" "$notices" || fail "THIRD-PARTY-NOTICES.txt does not name $dll"
  done < <(cd "$zipdir" && find . -iname '*.dll')
  for text in "GNU LESSER GENERAL PUBLIC LICENSE" "GCC RUNTIME LIBRARY EXCEPTION" \
    "qtbase-everywhere-src-6.4.2" "qtserialport-everywhere-src-6.4.2"; do
    grep -qF "$text" "$notices" || fail "THIRD-PARTY-NOTICES.txt lacks \"$text\""
  done
else
  fail "the zip carries no THIRD-PARTY-NOTICES.txt"
fi

# The prefix, with COM1 to COM8 mapped before anything else runs in it: an
# unmapped COM port opens the first serial device wine finds, which on a Linux
# machine can be its console. Nothing in this test opens a port; /dev/null is
# harmless if anything did.
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
w wineboot -i >/dev/null || die "wineboot failed"
for n in 1 2 3 4 5 6 7 8; do
  w reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d /dev/null /f >/dev/null ||
    die "cannot map COM$n"
done
"$wineserver" -k >/dev/null 2>&1 || true
settle

# A settings file of the user's, its name with spaces: four channels named
# ALPHA, BRAVO, CHARLIE and DELTA, 4 to 10 mA.
documents=$(w cmd /c echo %USERPROFILE%)\\Documents
ktr_win="$documents\\Line 2 bench.KTR"
ktr=$(unixpath "$ktr_win")
mkdir -p "$(dirname "$ktr")"
record() { # NAME CURRENT-COUNTS: one 46-byte channel record
  local name=$1 current=$2
  printf "\\$(printf %03o $((current & 255)))\\$(printf %03o $((current >> 8)))"
  head -c 26 /dev/zero
  printf "\\$(printf %03o ${#name})%s" "$name"
  head -c $((8 - ${#name})) /dev/zero
  printf '\003m3h'
  head -c 5 /dev/zero
}
{
  record ALPHA 800
  record BRAVO 1200
  record CHARLIE 1600
  record DELTA 2000
  printf '\004TEST'
  head -c 12 /dev/zero
} >"$ktr"
[ "$(stat -c %s "$ktr")" = 201 ] || die "the sample settings file is not 201 bytes"

# The program's settings, as it remembers a port mapping: the user's, not the
# installer's, so they stay.
settings='HKCU\Software\ktrv2\ktrv2-setup\ports'
w reg add "$settings" /v COM3 /t REG_SZ /d '\\.\COM3' /f >/dev/null || die "reg add failed"

uninst='Software\Microsoft\Windows\CurrentVersion\Uninstall\KT-RV2 Setup'
version=$(basename "$installer" | sed -n 's/^ktrv2-setup-\(.*\)-win64-setup\.exe$/\1/p')
expect() { # KEY VALUE EXPECTED
  local got
  got=$(regvalue "$1" "$2")
  [ "$got" = "$3" ] || fail "$1 [${2:-(default)}] is \"$got\", not \"$3\""
}

# Looks for the program's window (title "KT-RV2 ..."), waiting up to a minute for
# it to come up; prints its X window id.
find_window() {
  local found=""
  for _ in $(seq 1 120); do
    found=$(xdotool search --onlyvisible --name "^KT-RV2" 2>/dev/null | head -1) || true
    [ -n "$found" ] && break
    sleep 0.5
  done
  echo "$found"
}
# The program running is the installed one (wine shows its Windows path).
running_from() { # FOLDER (Windows path)
  ps -eo args | grep -F "$1\\ktrv2-setup.exe" | grep -qv grep
}
stop_program() {
  "$wineserver" -k >/dev/null 2>&1 || true
  settle
}

# What a panel's edit shows, read the way a user would copy it: click into it,
# select all, copy, and read the clipboard (wine hands it to X). Without a window
# manager the X window is the client area; a frame, if any, is as wide left, right
# and below, and the title bar takes the rest.
edit_text() { # WINDOW X Y (client coordinates)
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local border=$(((WIDTH - 986) / 2))
  local top=$((HEIGHT - 591 - border))
  printf '' | xclip -selection clipboard
  xdotool mousemove --window "$1" $((border + $2)) $((top + $3)) click 1
  sleep 0.3
  xdotool key ctrl+a ctrl+c
  # The copy reaches X through wine's clipboard thread: wait for it (a busy
  # machine may take a while).
  local text="" _
  for _ in $(seq 1 40); do
    text=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ -n "$text" ] && break
    sleep 0.25
  done
  printf '%s' "$text"
}

# One installation, checked from install to uninstall.
#   MODE user: silently for the current user (the default);
#   MODE all: silently for all users (/ALLUSERS; wine's user has administrator rights).
check_installation() {
  local mode=$1 root instdir_win startmenu_win args=(/S) shot=installed
  if [ "$mode" = user ]; then
    root=HKCU
    instdir_win="$(w cmd /c echo %LOCALAPPDATA%)\\Programs\\KT-RV2 Setup"
    startmenu_win="$(w cmd /c echo %APPDATA%)\\Microsoft\\Windows\\Start Menu\\Programs"
  else
    root=HKLM
    args+=(/ALLUSERS)
    shot=allusers
    instdir_win="$(w cmd /c echo %ProgramFiles%)\\KT-RV2 Setup"
    startmenu_win="$(w cmd /c echo %ProgramData%)\\Microsoft\\Windows\\Start Menu\\Programs"
  fi
  local other=HKLM
  [ "$root" = HKCU ] || other=HKCU
  local instdir startmenu exe_win="$instdir_win\\ktrv2-setup.exe"
  instdir=$(unixpath "$instdir_win")
  startmenu=$(unixpath "$startmenu_win")
  [ -n "$instdir" ] && [ -n "$startmenu" ] || die "cannot find the folders in the prefix"

  echo "install-test: installing silently (${args[*]}) into \"$instdir_win\""
  "$wine" "$installer" "${args[@]}" </dev/null >/dev/null 2>&1 ||
    { fail "the silent install failed ($?)"; return; }
  settle

  # The files: the zip's, the same bytes, and the uninstaller.
  [ -d "$instdir" ] || { fail "nothing installed into $instdir_win"; return; }
  (cd "$zipdir" && find . -type f | LC_ALL=C sort) >"$tmp/zip-files"
  (cd "$instdir" && find . -type f ! -name Uninstall.exe | LC_ALL=C sort) >"$tmp/installed-files"
  diff "$tmp/zip-files" "$tmp/installed-files" >&2 ||
    fail "the installed files differ from the zip's (< zip, > installed)"
  while read -r f; do
    cmp -s "$zipdir/$f" "$instdir/$f" || fail "$f differs from the zip's"
  done <"$tmp/zip-files"
  [ -f "$instdir/Uninstall.exe" ] || fail "no Uninstall.exe"
  [ -f "$instdir/ktrv2.exe" ] || fail "ktrv2.exe is not installed beside ktrv2-setup.exe"
  [ -f "$startmenu/KT-RV2 Setup.lnk" ] || fail "no Start-menu entry \"KT-RV2 Setup\""
  [ -f "$startmenu/KT-RV2 production line.lnk" ] || fail "no Start-menu entry \"KT-RV2 production line\""

  # The registry, in the part of this kind of installation only.
  expect "$root\\$uninst" DisplayName "KT-RV2 Setup"
  expect "$root\\$uninst" DisplayVersion "$version"
  expect "$root\\$uninst" DisplayIcon "$exe_win,0"
  expect "$root\\$uninst" InstallLocation "$instdir_win"
  expect "$root\\$uninst" UninstallString "\"$instdir_win\\Uninstall.exe\""
  expect "$root\\$uninst" QuietUninstallString "\"$instdir_win\\Uninstall.exe\" /S"
  expect "$root\\Software\\Classes\\.KTR" "" KTRV2.SettingsFile
  expect "$root\\Software\\Classes\\KTRV2.SettingsFile\\shell\\open\\command" "" "\"$exe_win\" \"%1\""
  expect "$root\\Software\\Classes\\KTRV2.SettingsFile\\DefaultIcon" "" "$exe_win,0"
  haskey "$other\\$uninst" && fail "the uninstall entry is in $other too"
  haskey "$other\\Software\\Classes\\KTRV2.SettingsFile" && fail "the file type is in $other too"

  echo "install-test: starting the program from its Start-menu entry"
  (cd "$tmp" && exec "$wine" start /unix "$startmenu/KT-RV2 Setup.lnk" </dev/null >/dev/null 2>&1) &
  local window
  window=$(find_window)
  if [ -n "$window" ]; then
    sleep 1 # the first paint
    import -window root "$out/$shot-window.png"
    running_from "$instdir_win" || fail "the window is not the installed program's"
    echo "install-test: the installed program shows its window ($out/$shot-window.png)"
  else
    fail "the program started from the Start menu showed no window"
  fi
  stop_program

  # Windows shows a user's own file types (HKCU\Software\Classes) merged into
  # HKEY_CLASSES_ROOT, where the shell looks them up; wine's HKEY_CLASSES_ROOT is
  # the machine's part only. For a per-user installation the user's keys are copied
  # there for this step, as Windows' merged view shows them, and removed after.
  local classes=(.KTR KTRV2.SettingsFile) key
  if [ "$mode" = user ]; then
    for key in "${classes[@]}"; do
      w reg copy "HKCU\\Software\\Classes\\$key" "HKLM\\Software\\Classes\\$key" /s /f >/dev/null ||
        fail "cannot copy $key"
    done
  fi
  echo "install-test: opening \"$ktr_win\" through the file type"
  (cd "$tmp" && exec "$wine" start "$ktr_win" </dev/null >/dev/null 2>&1) &
  window=$(find_window)
  if [ -n "$window" ]; then
    sleep 1
    running_from "$instdir_win" || fail "the file did not open in the installed program"
    # NAME is the edit at (72, 320), 104 x 24, in panels 200 pixels apart from (8, 8).
    # The file is loaded just after the window first shows: read again if the
    # panels were caught before that.
    local names="" channel attempt
    for attempt in 1 2 3; do
      names=""
      for channel in 0 1 2 3; do
        names="$names $(edit_text "$window" $((8 + 200 * channel + 72 + 52)) $((8 + 320 + 12)))"
      done
      [ "$names" = " ALPHA BRAVO CHARLIE DELTA" ] && break
      sleep 2
    done
    xdotool mousemove 1270 890
    import -window root "$out/$shot-open-ktr.png"
    [ "$names" = " ALPHA BRAVO CHARLIE DELTA" ] ||
      fail "the panels show the names \"$names\", not the file's \" ALPHA BRAVO CHARLIE DELTA\""
    echo "install-test: the file's records are in the panels ($out/$shot-open-ktr.png)"
  else
    fail "opening a .KTR file showed no window"
  fi
  stop_program
  if [ "$mode" = user ]; then
    for key in "${classes[@]}"; do
      w reg delete "HKLM\\Software\\Classes\\$key" /f >/dev/null || fail "cannot remove the copy of $key"
    done
  fi

  echo "install-test: uninstalling silently (the quiet uninstall string)"
  local quiet
  quiet=$(regvalue "$root\\$uninst" QuietUninstallString)
  [ -n "$quiet" ] || { fail "no quiet uninstall string"; return; }
  # Run as Windows runs it: the quoted program, then its arguments.
  local program=${quiet#\"}
  program=${program%%\"*}
  local rest=${quiet:${#program}+2}
  # shellcheck disable=SC2086 # the arguments, split as a command line
  "$wine" "$program" $rest </dev/null >/dev/null 2>&1 || fail "the quiet uninstall failed ($?)"
  settle # the uninstaller works on from a copy of itself

  if [ -d "$instdir" ]; then
    fail "files are left in the installation folder: $(cd "$instdir" && find . | tr '\n' ' ')"
  fi
  [ ! -e "$startmenu/KT-RV2 Setup.lnk" ] || fail "the Start-menu entry is left"
  [ ! -e "$startmenu/KT-RV2 production line.lnk" ] || fail "the production line's Start-menu entry is left"
  for key in "$root\\$uninst" "$root\\Software\\Classes\\.KTR" "$root\\Software\\Classes\\KTRV2.SettingsFile"; do
    haskey "$key" && fail "the key $key is left"
  done
  [ -f "$ktr" ] || fail "the user's own settings file was removed"
  [ "$(regvalue "$settings" COM3)" = '\\.\COM3' ] || fail "the program's settings were removed"
}

# The installer as a user starts it: after the welcome page, a page of its own
# shows the program's licence. Read back the way a user would copy it (click into
# the text, select all, copy); then the installer is ended, nothing installed.
check_licence_page() {
  echo "install-test: the installer's licence page"
  (cd "$tmp" && exec "$wine" "$installer" </dev/null >/dev/null 2>&1) &
  local window="" _
  for _ in $(seq 1 120); do
    window=$(xdotool search --onlyvisible --name "^KT-RV2 Setup .* installer" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || { fail "the installer showed no window"; stop_program; return; }
  sleep 1
  xdotool key Return # the welcome page's Next
  # The page may take a moment on a busy machine: copy until the text is there.
  local WIDTH HEIGHT X Y SCREEN WINDOW text="" attempt
  eval "$(xdotool getwindowgeometry --shell "$window")"
  for attempt in $(seq 1 20); do
    sleep 0.5
    printf '' | xclip -selection clipboard
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
    sleep 0.3
    xdotool key ctrl+a ctrl+c
    for _ in $(seq 1 8); do
      text=$(xclip -o -selection clipboard 2>/dev/null || true)
      [ -n "$text" ] && break
      sleep 0.25
    done
    grep -q "GNU GENERAL PUBLIC LICENSE" <<<"$text" && break
  done
  xdotool mousemove 1270 890
  import -window root "$out/installer-licence.png"
  grep -q "GNU GENERAL PUBLIC LICENSE" <<<"$text" && grep -q "Version 3, 29 June 2007" <<<"$text" ||
    fail "the installer's second page does not show the GPL ($out/installer-licence.png): \"${text:0:80}\""
  # Closed without installing (the page's own buttons are the ordinary NSIS
  # ones; ending the process keeps a busy machine from losing a key here).
  stop_program
  [ ! -e "$(unixpath "$(w cmd /c echo %LOCALAPPDATA%)\\Programs\\KT-RV2 Setup")" ] ||
    fail "the installer left files behind before its install page"
}

check_installation user
check_installation all
check_licence_page

# Nothing names the installer's keys anywhere in the registry files.
settle
if grep -i -e 'KTRV2\.SettingsFile' -e 'KT-RV2 Setup' "$WINEPREFIX"/*.reg >"$tmp/left"; then
  fail "the registry still holds keys of the installer's: $(cat "$tmp/left")"
fi

if [ "$failed" = 0 ]; then
  echo "install-test: installed per user and for all users, started, opened a .KTR file and uninstalled cleanly"
fi
exit $failed
