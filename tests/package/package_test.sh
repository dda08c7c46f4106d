#!/usr/bin/env bash
# The Debian packages from end to end: builds them with CPack from a built
# tree, checks what each holds and what it depends on, unpacks both into a
# scratch root, runs the installed corvane-host there against the installed
# module and simulated SDK, and has lintian check both packages.
#
# usage: package_test.sh BUILD_DIR SCRATCH_DIR VERSION CMAKE CPACK
#   BUILD_DIR    a configured and built tree (holds CPackConfig.cmake)
#   SCRATCH_DIR  emptied and used for everything the test makes
#   VERSION      the project's version: packages, module description and
#                corvane-host --version must all carry it
#   CMAKE, CPACK the cmake and cpack programs that configured the tree
set -euo pipefail

build=$1
scratch=$2
version=$3
cmake=$4
cpack=$5

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
step() { echo "--- $*"; }

for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture lintian readelf file cc; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
build=$(cd "$build" && pwd)

step "cmake --install, the module component alone"
"$cmake" --install "$build" --prefix "$scratch/prefix" --component module >/dev/null
for path in lib/corvane/CorvanePI.so share/doc/corvane-module/examples/corvane.conf; do
    [ -f "$scratch/prefix/$path" ] || fail "the module component lacks $path"
done
others=$(cd "$scratch/prefix" && find . -type f | grep -vE '^\./(lib/corvane/CorvanePI\.so|share/doc/corvane-module/.*)$' || true)
[ -z "$others" ] || fail "the module component installs more: $others"

step "building the packages"
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAILED: cpack" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
module_deb="$scratch/packages/corvane-module_${version}_${arch}.deb"
simulator_deb="$scratch/packages/corvane-simulator_${version}_${arch}.deb"
for deb in "$module_deb" "$simulator_deb"; do
    [ -f "$deb" ] || { ls -l "$scratch/packages" >&2; echo "FAILED: no $(basename "$deb")" >&2; exit 1; }
done

# The package's file list, without the leading "." of each path.
contents() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed 's|^\./|/|'; }
field() { dpkg-deb --field "$1" "$2"; }

expect_file() {  # package-file path
    contents "$1" | grep -qx "$2" || fail "$(basename "$1") lacks $2"
}

step "what each package holds"
for path in /usr/lib/corvane/CorvanePI.so \
            /usr/share/doc/corvane-module/copyright \
            /usr/share/doc/corvane-module/changelog.gz \
            /usr/share/doc/corvane-module/examples/corvane.conf \
            /usr/share/doc/corvane-module/module-interface.md \
            /usr/share/doc/corvane-module/packages.md; do
    expect_file "$module_deb" "$path"
done
for path in /usr/bin/corvane-host \
            /usr/bin/corvane-check \
            /usr/share/man/man1/corvane-check.1.gz \
            /usr/share/doc/corvane-simulator/acceptance.md \
            /usr/lib/corvane/libsdvr_sdk.so \
            /usr/include/corvane/sdvr_sdk.h \
            /usr/include/corvane/sdvr_sim.h \
            /usr/share/man/man1/corvane-host.1.gz \
            /usr/share/corvane/www/index.html \
            /usr/share/corvane/www/live.js \
            /usr/share/doc/corvane-simulator/copyright \
            /usr/share/doc/corvane-simulator/reference-core.md; do
    expect_file "$simulator_deb" "$path"
done
# The reference core's samples, where its installed manual says they are.
for sample in $(cd "$(dirname "$0")/../../host/samples" && ls); do
    expect_file "$simulator_deb" "/usr/share/doc/corvane-simulator/examples/$sample"
done
# The module's package never carries an SDK: on an appliance the vendor's
# library serves it.
if contents "$module_deb" | grep -q 'sdvr'; then
    fail "corvane-module ships SDK files: $(contents "$module_deb" | grep sdvr | tr '\n' ' ')"
fi
# /etc belongs to the site: no package writes there.
for deb in "$module_deb" "$simulator_deb"; do
    if contents "$deb" | grep -q '^/etc/'; then
        fail "$(basename "$deb") installs into /etc"
    fi
done
for deb in "$module_deb" "$simulator_deb"; do
    [ "$(field "$deb" Version)" = "$version" ] ||
        fail "$(basename "$deb") has version '$(field "$deb" Version)', not $version"
done

step "unpacking into a scratch root"
root="$scratch/root"
mkdir -p "$root"
dpkg-deb -x "$module_deb" "$root"
dpkg-deb -x "$simulator_deb" "$root"

# Every library a packaged binary needs that the system has from a Debian
# package must be a dependency of that package (dpkg-shlibdeps found it,
# whatever the binary links: TinyXML, FFmpeg, the C++ runtime ...).
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
check_depends() {  # package-file binary...
    local deb=$1
    shift
    local depends
    depends=" $(field "$deb" Depends | tr ',|' '  ') "
    local binary soname owner
    for binary in "$@"; do
        for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            # The copy of this architecture's library folder: a soname is also
            # shipped for other architectures (libc6-i386 has /lib32/libm.so.6).
            owner=$(dpkg -S "*/$soname" 2>/dev/null | grep -F "/$multiarch/$soname" \
                | head -n 1 | cut -d: -f1) || true
            [ -n "$owner" ] || continue  # libsdvr_sdk.so: no package of this system
            case "$depends" in
                *" $owner "*) ;;
                *) fail "$(basename "$deb"): $(basename "$binary") needs $soname from $owner, which Depends lacks ($depends)" ;;
            esac
        done
    done
}
check_depends "$module_deb" "$root/usr/lib/corvane/CorvanePI.so"
check_depends "$simulator_deb" "$root/usr/bin/corvane-host" "$root/usr/lib/corvane/libsdvr_sdk.so"
field "$module_deb" Depends | grep -q libtinyxml || fail "corvane-module does not depend on the TinyXML runtime"

# The installed binaries find each other through their own folder, never
# through the build tree.
for binary in "$root/usr/lib/corvane/CorvanePI.so" "$root/usr/lib/corvane/libsdvr_sdk.so" \
              "$root/usr/bin/corvane-host" "$root/usr/bin/corvane-check"; do
    if readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "$(basename "$binary") searches the build tree: $(readelf -d "$binary" | grep -E 'R(UN)?PATH')"
    fi
    file "$binary" | grep -q 'not stripped' && fail "$(basename "$binary") is not stripped"
done
readelf -d "$root/usr/lib/corvane/CorvanePI.so" | grep -E 'R(UN)?PATH' | grep -qF '[$ORIGIN]' ||
    fail "CorvanePI.so does not look for the SDK in its own folder"

step "the installed documents name installed paths"
for doc in "$root/usr/share/doc/corvane-simulator/reference-core.md" \
           "$root/usr/share/doc/corvane-module/module-interface.md"; do
    if grep -n 'host/samples' "$doc" >&2; then
        fail "$(basename "$doc") as installed names the source tree's host/samples/"
    fi
done
grep -qF '/usr/share/doc/corvane-simulator/examples/demo.script' \
    "$root/usr/share/doc/corvane-simulator/reference-core.md" ||
    fail "the installed reference-core.md does not name the installed demo script"

step "the installed SDK headers compile"
printf '#include <sdvr_sdk.h>\n#include <sdvr_sim.h>\nint main(void) { return 0; }\n' |
    cc -std=c11 -fsyntax-only -Wall -Werror -I"$root/usr/include/corvane" -x c - ||
    fail "the installed headers do not compile"

step "the installed corvane-host against the installed module"
host="$root/usr/bin/corvane-host"
[ "$("$host" --version)" = "corvane-host $version" ] ||
    fail "corvane-host --version says '$("$host" --version)', not 'corvane-host $version'"
mkdir -p "$scratch/run"
status=0
# No --module: the installed host finds the module in the installed module
# folder. The sample configuration must load and change nothing.
(cd "$scratch/run" &&
    env -u LD_LIBRARY_PATH -u SDVR_SIM_CONFIG \
        CORVANE_CONFIG_FILE="$root/usr/share/doc/corvane-module/examples/corvane.conf" \
        timeout 60 "$host" --seconds 1.5 --kick-ms 250 --out "$scratch/run/out" --http 127.0.0.1:0 \
        >"$scratch/host.out" 2>"$scratch/host.err") || status=$?
out=$(cat "$scratch/host.out")
expect_line() {  # extended regular expression
    grep -qE "$1" "$scratch/host.out" || fail "corvane-host printed no line matching '$1'"
}
[ "$status" -eq 0 ] || fail "corvane-host exited with $status"
expect_line "^corvane-host: module $root/usr/lib/corvane/CorvanePI\.so$"
expect_line "^corvane-host: live view at http://127\.0\.0\.1:[0-9]+/ \(files from $root/usr/share/corvane/www\)$"
expect_line "^corvane-host: module description: 2 watchdogs, 2 devices, module ${version//./\\.}, sdvr_sdk "
expect_line '^corvane-host:   heartbeats: [1-9]'
expect_line '^corvane-host:   check failures: 0$'
expect_line '^corvane-host: +1  CVS-0001-A '
[ -f "$scratch/run/CorvanePI.xml" ] || fail "the module wrote no CorvanePI.xml into its working folder"

# The installed acceptance check on the installed module: every check passes
# on the default boards, and the registry it found is there again.
mkdir -p "$scratch/check"
printf 'site registry\n' >"$scratch/check/CorvanePI.xml"
status=0
(cd "$scratch/check" &&
    env -u LD_LIBRARY_PATH -u SDVR_SIM_CONFIG CORVANE_CONFIG_FILE="$scratch/check/none.conf" \
        timeout 60 "$root/usr/bin/corvane-check" --seconds 4 --kick-ms 250 \
        >"$scratch/check.out" 2>&1) || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/check.out" >&2; fail "the installed corvane-check exited with $status"; }
grep -qE "^corvane-check ${version//./\\.}: module $root/usr/lib/corvane/CorvanePI\.so," "$scratch/check.out" ||
    fail "the installed corvane-check did not load the installed module"
tail -n 1 "$scratch/check.out" | grep -qE '^[1-9][0-9]* passed, 0 failed$' ||
    fail "the installed corvane-check's last line: $(tail -n 1 "$scratch/check.out")"
[ "$(cat "$scratch/check/CorvanePI.xml")" = "site registry" ] ||
    fail "the installed corvane-check did not put the registry back"

# The installed samples run as they stand: the demo's scenario and the first
# second of its script (the script finds its files beside itself).
examples="$root/usr/share/doc/corvane-simulator/examples"
mkdir -p "$scratch/demo"
status=0
(cd "$scratch/demo" &&
    env -u LD_LIBRARY_PATH SDVR_SIM_CONFIG="$examples/demo-scenario.xml" \
        timeout 60 "$host" --seconds 1.2 --kick-ms 250 --no-record --script "$examples/demo.script" \
        >"$scratch/demo.out" 2>&1) || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/demo.out" >&2; fail "the installed samples: corvane-host exited with $status"; }
grep -qE 'script at 1\.0 s .*tour-delta\.xml' "$scratch/demo.out" ||
    fail "the installed demo script's steps were not sent"
xmllint --noout "$root/usr/share/doc/corvane-module/examples/corvane.conf" ||
    fail "the sample corvane.conf is not well-formed"

step "lintian"
# Errors fail the test; warnings are shown.
lintian_status=0
lintian --fail-on error "$module_deb" "$simulator_deb" >"$scratch/lintian.out" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$scratch/lintian.out" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"

if [ "$failures" -ne 0 ]; then
    echo "--- corvane-host output" >&2
    echo "$out" | tail -n 40 >&2
    cat "$scratch/host.err" >&2
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "packages, install and run: all checks passed"
