#!/usr/bin/env bash
# Builds the Debian package with cpack, inspects its contents and dependencies, checks that
# apt can install it with what it declares (a simulation: nothing on this machine changes),
# that lintian finds no error and no warning we have not weighed, and that its programs run
# from the unpacked files alone.
#   package-test.sh BUILD_DIR SCRATCH_DIR VERSION
set -euo pipefail
build=$1
scratch=$2
version=$3
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "package test: $*" >&2; exit 1; }

# Under the tightest umask a packager may have: the folders must come out 0755 all the same.
(cd "$scratch" && umask 077 && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >cpack.log 2>&1) ||
  fail "cpack failed: $(tail -20 "$scratch/cpack.log")"
deb=$(ls "$scratch"/out/kantorix_"$version"_*.deb 2>/dev/null | head -1)
cd "$scratch"
[[ -n $deb ]] || fail "no kantorix_${version}_*.deb in $(ls "$scratch/out")"

# Contents, under /usr.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/kantorix-host ./usr/bin/kantorix-trace ./usr/bin/kantorix-validate \
         ./usr/lib/kantorix/libAppKit.so ./usr/lib/kantorix/libCoreFoundation.so \
         ./usr/lib/audio-units/KantorixAU.component/Contents/Linux/KantorixAU.so \
         ./usr/lib/audio-units/KantorixAU.component/Contents/Resources/KantorixCocoaUI.bundle/Contents/Linux/KantorixCocoaUI.so \
         ./usr/share/applications/kantorix.desktop ./usr/share/metainfo/org.kantorix.Kantorix.metainfo.xml \
         ./usr/share/icons/hicolor/48x48/apps/kantorix.png ./usr/share/icons/hicolor/scalable/apps/kantorix.svg \
         ./usr/share/man/man1/kantorix-host.1.gz ./usr/share/bash-completion/completions/kantorix-host \
         ./usr/share/doc/kantorix/copyright ./usr/share/doc/kantorix/changelog.gz; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
outside=$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"
closed=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print $1, $6}')
[[ -z $closed ]] || fail "folders not 0755: $closed"

# Dependencies: the libraries the programs link, found by dpkg-shlibdeps, and the fonts.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsndfile1 libjack libsdl2 libcairo2 libplist libtiff fonts-dejavu-core; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q "kantorix" <<<"$depends" && fail "the package depends on its own libraries: $depends"
[[ $(dpkg-deb -f "$deb" Package) == kantorix && $(dpkg-deb -f "$deb" Version) == "$version" ]] ||
  fail "control: $(dpkg-deb -f "$deb" Package Version)"

# apt would install it with what it declares.
apt-get install --simulate --no-install-recommends "$deb" >apt.log 2>&1 || fail "apt-get cannot install it: $(tail apt.log)"

# lintian: no errors, and no warning but cpack's ldconfig call (made for any library under
# /usr/lib; ours are in a folder of their own, where ldconfig does not look, so it does nothing).
lintian --tag-display-limit 0 "$deb" >lintian.log 2>&1 || true
if grep -q '^E:' lintian.log; then fail "lintian errors: $(grep '^E:' lintian.log)"; fi
warnings=$(grep '^W:' lintian.log | grep -v ' maintscript-calls-ldconfig ' || true)
[[ -z $warnings ]] || fail "lintian warnings: $warnings"

# The unpacked programs run on their own files and the declared dependencies.
dpkg-deb -x "$deb" root
packaged() { env -u LD_LIBRARY_PATH -u KANTORIX_PLUGIN_PATH HOME="$scratch" DISPLAY= WAYLAND_DISPLAY= "$@"; }
# Whole outputs are read before grep: under pipefail, `producer | grep -q` fails whenever grep
# has its match and leaves before the producer has written its last line.
out=$(packaged root/usr/bin/kantorix-host --version) && grep -qx "kantorix-host $version" <<<"$out" ||
  fail "the packaged host does not run: $out"
out=$(packaged root/usr/bin/kantorix-host --list) && grep -qF "root/usr/lib/audio-units/KantorixAU.component" <<<"$out" ||
  fail "the packaged host does not find the packaged component: $out"
echo "package test: ok ($deb; Depends: $depends)"
