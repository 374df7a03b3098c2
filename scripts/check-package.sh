#!/usr/bin/env bash
# Checks a built package as a user meets it: unpacked into a scratch root (dpkg-deb -x), its
# programs run from there and find their data there, the console program loads no Qt, the
# demo job runs with a delay filled with silence, the manual pages read without a warning,
# and apt can install it (simulated: on an empty system when the package lists are there).
# Prints "package NAME: ok" or "package NAME: FAILED" per check; exit status 1 when any failed.
# Usage: scripts/check-package.sh build/release/package/bramel_VERSION_ARCH.deb
set -uo pipefail
[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: $0 PACKAGE.deb" >&2; exit 2; }
deb=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
usr=$root/usr
bad=0

check() {
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then
    echo "package $name: ok"
  else
    echo "package $name: FAILED"
    printf '%s\n' "$out" | tail -n 30 | sed 's/^/    /'
    bad=1
  fi
}

contents() {
  dpkg-deb -x "$deb" "$root" || return 1
  local f missing=0
  for f in bin/bramel bin/bramel-gui bin/bramel-converter \
           share/bramel/lang/SysBramel.dll share/bramel/lang/English.lng share/bramel/lang/German.lng \
           "share/bramel/silence files/FILL-2ch-192kbps.ac3" \
           share/man/man1/bramel.1 share/man/man1/bramel-gui.1 share/man/man1/bramel-converter.1 \
           share/applications/bramel-gui.desktop share/applications/bramel-converter.desktop \
           share/bash-completion/completions/bramel; do
    [ -s "$usr/$f" ] || { echo "missing: /usr/$f"; missing=1; }
  done
  # Every file the source tree ships as data is in the package.
  while IFS= read -r f; do
    [ -s "$usr/share/bramel/${f#"$src"/data/}" ] || { echo "missing: data ${f#"$src"/}"; missing=1; }
  done < <(find "$src/data/lang" "$src/data/silence files" -type f)
  return $missing
}

depends() {
  local d
  d=$(dpkg-deb -f "$deb" Depends) || return 1
  echo "Depends: $d"
  grep -q 'libc6' <<<"$d" && grep -q 'libqt6widgets6' <<<"$d" && grep -q 'qt6-qpa-plugins' <<<"$d"
}

# The window links Qt; the console program must not, so that it runs on a machine without
# a desktop.
console_without_qt() {
  ldd "$usr/bin/bramel" || return 1
  ! ldd "$usr/bin/bramel" | grep -qi 'libQt'
}

version() {
  local v
  v=$("$usr/bin/bramel" --version) || return 1
  echo "$v"
  [[ $v == "Bramel "* ]]
}

# The window and the converter start from the package with its libraries.
window_programs() {
  local g c
  g=$(QT_QPA_PLATFORM=offscreen "$usr/bin/bramel-gui" --version 2>/dev/null) || return 1
  c=$("$usr/bin/bramel-converter" --version) || return 1
  echo "$g / $c"
  [[ $g == "Bramel "* && $c == "bramel-converter "* ]]
}

# The demo job as AVI with its AC3 track delayed: silence from the package's data fills the
# delay, and the output reads back without a complaint.
demo_with_silence() {
  local w=$scratch/demo log rc=0
  mkdir -p "$w/out" "$w/home" && cp "$src"/data/demo/* "$w/" || return 1
  sed -i 's|^START .*|SET OPTION DELAY 3 500\nSTART out/demo.avi|' "$w/demo.x3s"
  log=$(cd "$w" && env -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 BRAMEL_HOME="$w/home" \
          "$usr/bin/bramel" --yes demo.x3s </dev/null 2>&1) || rc=$?
  printf '%s\n' "$log" | grep -v '^progress:' | tail -n 20
  [ "$rc" -eq 0 ] || { echo "exit status $rc"; return 1; }
  grep -q 'delay of 500 ms filled with silence' <<<"$log" || { echo "no silence was filled"; return 1; }
  ! grep -q -E '^(Warning|Error):' <<<"$log" || return 1
  local probe
  probe=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$w/out/demo.avi" 2>&1) || return 1
  echo "$probe"
  [ "$(grep -c '^ac3$' <<<"$probe")" -eq 1 ] && ! ffprobe -v error "$w/out/demo.avi" 2>&1 | grep -q .
}

# The German texts come from the package's language folder.
german() {
  local e
  e=$(cd "$scratch" && env -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 BRAMEL_HOME="$scratch/home-de" \
        "$usr/bin/bramel" no-such-file.x3s </dev/null 2>&1)
  echo "$e"
  grep -q 'no-such-file.x3s kann nicht geöffnet werden' <<<"$e"
}

manual_pages() {
  local page text warn ok=0 n=0
  for page in "$usr"/share/man/man1/*.1; do
    n=$((n + 1))
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man-warnings") || { echo "$page: man failed"; ok=1; }
    warn=$(cat "$scratch/man-warnings")
    [ -z "$warn" ] || { echo "$page: $warn"; ok=1; }
    grep -q "^NAME" <<<"$text" && grep -qE "$(basename "$page" .1) +- " <<<"$text" ||
      { echo "$page: no NAME line"; ok=1; }
  done
  [ "$n" -eq 3 ] || { echo "$n pages, not 3"; ok=1; }
  return $ok
}

# The completion bash-completion loads for "bramel" completes its subcommands.
completion() {
  local words
  words=$(bash --norc -c 'source "$1" && COMP_WORDS=(bramel m) && COMP_CWORD=1 && _bramel &&
                          printf "%s\n" "${COMPREPLY[@]}"' _ "$usr/share/bash-completion/completions/bramel") || return 1
  echo "bramel m<TAB>: $words"
  grep -qx mux <<<"$words"
}

# What the desktop entries start and show is in the package.
desktop_entries() {
  local e prog icon ok=0
  for e in "$usr"/share/applications/*.desktop; do
    prog=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$e")
    icon=$(sed -n 's/^Icon=//p' "$e")
    [ -x "$usr/bin/$prog" ] || { echo "$e: Exec $prog is not in the package"; ok=1; }
    [ -s "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || { echo "$e: no icon $icon"; ok=1; }
  done
  return $ok
}

apt_install() {
  command -v apt-get >/dev/null || { echo "no apt-get"; return 1; }
  local status=() empty=$scratch/empty-status
  # With the archive's package lists at hand, install into a system that has nothing yet.
  if compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
    : >"$empty"
    status=(-o "Dir::State::status=$empty")
  fi
  apt-get install -s -q "${status[@]}" "$deb" | tail -n 5
}

check contents contents
check depends depends
check console-without-qt console_without_qt
check version version
check window-programs window_programs
check demo-with-silence demo_with_silence
check german german
check manual-pages manual_pages
check desktop-entries desktop_entries
check completion completion
check apt-install apt_install
exit $bad
