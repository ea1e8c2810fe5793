#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed programs there, with nothing
# of the build tree in their environment: the run paths, the plug-in search and the files
# must all be the prefix's own.
#   install-test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
# Outside the build tree, so that any path into the build tree is a fault.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kantorix-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --strip >/dev/null

# The layout: programs, private libraries, the component with its editor inside, the desktop.
for f in bin/kantorix-host bin/kantorix-validate bin/kantorix-trace \
         lib/audio-units/KantorixAU.component/Contents/Info.plist \
         lib/audio-units/KantorixAU.component/Contents/Linux/KantorixAU.so \
         lib/audio-units/KantorixAU.component/Contents/Resources/KantorixAU.icns \
         lib/audio-units/KantorixAU.component/Contents/Resources/KantorixCocoaUI.bundle/Contents/Linux/KantorixCocoaUI.so \
         lib/audio-units/KantorixAU.component/Contents/Resources/KantorixCocoaUI.bundle/Contents/Resources/KantorixUI.nib \
         lib/kantorix/libCoreFoundation.so lib/kantorix/libAudioToolbox.so lib/kantorix/libAppKit.so \
         lib/kantorix/libFoundation.so \
         share/applications/kantorix.desktop share/metainfo/org.kantorix.Kantorix.metainfo.xml \
         share/icons/hicolor/scalable/apps/kantorix.svg \
         share/man/man1/kantorix-host.1.gz share/man/man1/kantorix-trace.1.gz share/man/man1/kantorix-validate.1.gz \
         share/bash-completion/completions/kantorix-host; do
  [[ -e $prefix/$f ]] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256 512; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/kantorix.png
  [[ -e $png ]] || fail "missing the ${size} px icon"
  [[ $(file -b "$png") == *"PNG image data, $size x $size"* ]] || fail "the ${size} px icon is $(file -b "$png")"
done
# Nothing in the system's library folder, nothing outside the layout.
stray=$(find "$prefix/lib" -maxdepth 1 -type f)
[[ -z $stray ]] || fail "files directly in lib/: $stray"

# Every shared object and program finds its libraries relative to itself, and none of the
# installed files names the build tree.
while IFS= read -r elf; do
  runpath=$(readelf -d "$elf" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p;s/.*(RPATH).*\[\(.*\)\]/\1/p')
  [[ -z $runpath || $runpath == '$ORIGIN'* ]] || fail "$elf has the run path $runpath"
  [[ $(ldd "$elf") == *"not found"* ]] && fail "$elf: $(ldd "$elf" | grep 'not found')"
done < <(find "$prefix" -type f \( -name '*.so' -o -perm -u+x \) -exec sh -c 'file -b "$1" | grep -q ELF' _ {} \; -print)
if grep -rlF "$build" "$prefix" >/dev/null; then fail "files name the build tree: $(grep -rlF "$build" "$prefix")"; fi

# The installed programs, with nothing of the build tree around them.
run() { env -u LD_LIBRARY_PATH -u KANTORIX_PLUGIN_PATH HOME="$scratch/home" DISPLAY= WAYLAND_DISPLAY= "$@"; }
mkdir -p "$scratch/home"
for p in kantorix-host kantorix-validate kantorix-trace; do
  out=$(run "$prefix/bin/$p" --version)
  [[ $out == "$p $version" ]] || fail "$p --version says '$out'"
done
list=$(run "$prefix/bin/kantorix-host" --list)
grep -qF "$prefix/lib/audio-units/KantorixAU.component" <<<"$list" || fail "--list does not find the installed component: $list"
grep -qF "$build" <<<"$list" && fail "--list finds the build tree's component: $list"
cd "$scratch"
run "$prefix/bin/kantorix-host" --headless --fast --output none --duration 2 --pitch-log log.csv \
    --save-trace t.kxf >demo.out 2>&1 || fail "the installed host's demo run failed: $(cat demo.out)"
grep -q "editor: offscreen" demo.out || fail "the installed host ran without its editor: $(cat demo.out)"
grep -qF "$prefix/lib/audio-units/KantorixAU.component" demo.out || fail "the demo did not use the installed component: $(cat demo.out)"
[[ $(grep -c ',[A-G]' log.csv) -gt 10 ]] || fail "the demo's pitch log has no notes: $(head log.csv)"
info=$(run "$prefix/bin/kantorix-trace" info t.kxf) && grep -q "^columns: [1-9]" <<<"$info" ||
  fail "kantorix-trace cannot read the saved trace: $info"
run "$prefix/bin/kantorix-trace" png t.kxf t.png && [[ -s t.png ]] || fail "kantorix-trace png failed"
run "$prefix/bin/kantorix-validate" --component "$prefix/lib/audio-units/KantorixAU.component" --phase parameters --profile short \
    >validate.out 2>&1 || fail "the installed validator: $(cat validate.out)"

# The man pages are the programs' own.
# (Whole outputs are read before grep: under pipefail, `producer | grep -q` fails whenever grep
# has its match and leaves before the producer has written its last line.)
man=$(zcat "$prefix/share/man/man1/kantorix-host.1.gz") && grep -q -- "pitch\\\\-log" <<<"$man" ||
  fail "the host's man page lacks --pitch-log"
man=$(zcat "$prefix/share/man/man1/kantorix-trace.1.gz") && grep -q "$version" <<<"$man" ||
  fail "the trace man page lacks the version"
man=$(zcat "$prefix/share/man/man1/kantorix-host.1.gz") && grep -qF "852×696" <<<"$man" ||
  fail "the host's man page lost the × of its --help: $(grep -F 852 <<<"$man")"
man=$(zcat "$prefix/share/man/man1/kantorix-host.1.gz") && grep -q -- "alert\\\\-errors" <<<"$man" ||
  fail "the host's man page lacks --alert-errors"
for p in kantorix-host kantorix-validate kantorix-trace; do
  man=$(zcat "$prefix/share/man/man1/$p.1.gz")
  grep -qx '\.SH SYNOPSIS' <<<"$man" || fail "the $p man page has no synopsis"
  # An option's entry is the option and its argument; a description that --help set only one
  # space after them would be taken into the entry's title.
  merged=$(grep -A1 -x '\.TP' <<<"$man" | grep '^\\fB\\-' | awk 'NF > 2' || true)
  [[ -z $merged ]] || fail "the $p man page has a description in an option's title: $merged"
done
# Bash completion, as bash-completion loads it: options from the programs' own --help.
complete_line() {  # FUNCTION COMPLETION-FILE WORD... (the last word is the one completed)
  local func=$1 file=$2; shift 2
  bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; func=$2; shift 2
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           "$func" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
           printf "%s\n" "${COMPREPLY[@]}"' _ "$file" "$func" "$@"
}
completions=$prefix/share/bash-completion/completions
expect_completion() {  # EXPECTED FUNCTION COMPLETION-FILE WORD...
  local want=$1 got
  shift
  got=$(complete_line "$@" 2>&1) || true
  grep -qx -- "$want" <<<"$got" || fail "completion: ${*:4} gave: $got"
}
expect_completion --pitch-log-format _kantorix_host "$completions/kantorix-host" "$prefix/bin/kantorix-host" --pitch-log-f
expect_completion live _kantorix_host "$completions/kantorix-host" "$prefix/bin/kantorix-host" --input ""
expect_completion mic _kantorix_host "$completions/kantorix-host" "$prefix/bin/kantorix-host" --input m
expect_completion off _kantorix_host "$completions/kantorix-host" "$prefix/bin/kantorix-host" --filter ""
expect_completion --alert-errors _kantorix_host "$completions/kantorix-host" "$prefix/bin/kantorix-host" --alert
# A negative gain being typed is not the start of an option.
got=$(complete_line _kantorix_host "$completions/kantorix-host" "$prefix/bin/kantorix-host" --gain - 2>&1) || true
[[ -z $got ]] || fail "completion: --gain - gave: $got"
expect_completion from-csv _kantorix_trace "$completions/kantorix-trace" "$prefix/bin/kantorix-trace" fr
# Options may come before the files: the first file is still the trace (t.kxf, saved above).
expect_completion t.kxf _kantorix_trace "$completions/kantorix-trace" "$prefix/bin/kantorix-trace" png --width 100 ""
expect_completion open-close _kantorix_validate "$completions/kantorix-validate" "$prefix/bin/kantorix-validate" --phase ""
expect_completion tone,realtime _kantorix_validate "$completions/kantorix-validate" "$prefix/bin/kantorix-validate" --phase tone,rea

# The desktop entry's run shows a failure to start in an alert (started from the menu, its
# standard error is seen by no one); without a display the installed host only prints it.
exec_line=$(grep '^Exec=' "$prefix/share/applications/kantorix.desktop")
[[ $exec_line == *" --alert-errors"* ]] || fail "the desktop entry does not ask for alerts: $exec_line"
status=0
run env JACK_DEFAULT_SERVER=kantorix-no-such-server "$prefix/bin/kantorix-host" --alert-errors --input jack \
    >alert.out 2>&1 || status=$?
[[ $status == 1 ]] && grep -q "no JACK server is running" alert.out ||
  fail "the installed host with --alert-errors and no JACK server (status $status): $(cat alert.out)"

echo "install test: ok ($prefix)"
