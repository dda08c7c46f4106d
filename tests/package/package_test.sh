#!/usr/bin/env bash
# The Debian packages from end to end: builds them with CPack from a built
# tree, checks what each holds and what it depends on (only corvane-simulator
# holds an SDK), unpacks the module and the site tools alone into a scratch
# root as on a site, unpacks all three into another, runs the installed
# corvane-host and corvane-check there against the installed module and
# simulated SDK, and has lintian check every package.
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
host_deb="$scratch/packages/corvane-host_${version}_${arch}.deb"
simulator_deb="$scratch/packages/corvane-simulator_${version}_${arch}.deb"
all_debs=("$module_deb" "$host_deb" "$simulator_deb")
for deb in "${all_debs[@]}"; do
    [ -f "$deb" ] || { ls -l "$scratch/packages" >&2; echo "FAILED: no $(basename "$deb")" >&2; exit 1; }
done

# The package's file list, without the leading "." of each path.
contents() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed 's|^\./|/|'; }
field() { dpkg-deb --field "$1" "$2"; }

expect_file() {  # package-file path
    contents "$1" | grep -qx "$2" || fail "$(basename "$1") lacks $2"
}
lacks_file() {  # package-file path
    if contents "$1" | grep -qx "$2"; then fail "$(basename "$1") holds $2"; fi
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
            /usr/share/man/man1/corvane-host.1.gz \
            /usr/share/man/man1/corvane-check.1.gz \
            /usr/share/corvane/www/index.html \
            /usr/share/corvane/www/live.js \
            /usr/share/doc/corvane-host/copyright \
            /usr/share/doc/corvane-host/changelog.gz \
            /usr/share/doc/corvane-host/reference-core.md \
            /usr/share/doc/corvane-host/acceptance.md; do
    expect_file "$host_deb" "$path"
done
for path in /usr/lib/corvane/libsdvr_sdk.so \
            /usr/include/corvane/sdvr_sdk.h \
            /usr/include/corvane/sdvr_sim.h \
            /usr/share/doc/corvane-simulator/copyright \
            /usr/share/doc/corvane-simulator/changelog.gz \
            /usr/share/doc/corvane-simulator/sdk-simulator.md; do
    expect_file "$simulator_deb" "$path"
done
# The samples, where the installed manual pages and documents say they are:
# the scenarios of simulated boards with the simulator, every other sample
# (the demo's script, commands, deltas) with the reference core.
samples_dir="$(dirname "$0")/../../host/samples"
scenario_count=0
for sample in $(cd "$samples_dir" && ls); do
    case "$sample" in
        *-scenario.xml)
            scenario_count=$((scenario_count + 1))
            expect_file "$simulator_deb" "/usr/share/doc/corvane-simulator/examples/$sample"
            lacks_file "$host_deb" "/usr/share/doc/corvane-host/examples/$sample" ;;
        *)
            expect_file "$host_deb" "/usr/share/doc/corvane-host/examples/$sample"
            lacks_file "$simulator_deb" "/usr/share/doc/corvane-simulator/examples/$sample" ;;
    esac
done
[ "$scenario_count" -gt 0 ] || fail "no scenario among the samples of $samples_dir"

# Only the simulator's package carries an SDK: a site installs the module and
# the site tools beside the vendor's library, and nothing may take its place.
for deb in "${all_debs[@]}"; do
    [ "$deb" = "$simulator_deb" ] && continue
    if contents "$deb" | grep -qE '(^|/)libsdvr_sdk\.so'; then
        fail "$(basename "$deb") holds an SDK: $(contents "$deb" | grep -E 'libsdvr_sdk' | tr '\n' ' ')"
    fi
done
# The module's package carries nothing of the SDK at all, not even headers.
if contents "$module_deb" | grep -q 'sdvr'; then
    fail "corvane-module ships SDK files: $(contents "$module_deb" | grep sdvr | tr '\n' ' ')"
fi
# And the simulator's package carries only the simulator: its library, its
# headers, its documents and scenarios; no program, page or manual a site
# would want from it.
extra=$(contents "$simulator_deb" | grep -v '/$' |
    grep -vE '^/usr/(lib/corvane/libsdvr_sdk\.so|include/corvane/[a-z_]+\.h|share/doc/corvane-simulator/.*)$' || true)
[ -z "$extra" ] || fail "corvane-simulator holds more than the simulator: $(echo "$extra" | tr '\n' ' ')"

# The relations: the site tools bring the module (never the simulator); the
# simulator brings the tools only as a recommendation.
host_depends=$(field "$host_deb" Depends)
case ", $host_depends," in
    *", corvane-module (= $version),"*) ;;
    *) fail "corvane-host does not depend on corvane-module (= $version): $host_depends" ;;
esac
for relation in Depends Pre-Depends Recommends; do
    if field "$host_deb" "$relation" | grep -q 'corvane-simulator'; then
        fail "corvane-host's $relation names corvane-simulator"
    fi
    if field "$module_deb" "$relation" | grep -q 'corvane-'; then
        fail "corvane-module's $relation names another corvane package"
    fi
done
field "$simulator_deb" Recommends | grep -qF "corvane-host (= $version)" ||
    fail "corvane-simulator does not recommend corvane-host (= $version): $(field "$simulator_deb" Recommends)"
# /etc belongs to the site: no package writes there.
for deb in "${all_debs[@]}"; do
    if contents "$deb" | grep -q '^/etc/'; then
        fail "$(basename "$deb") installs into /etc"
    fi
done
for deb in "${all_debs[@]}"; do
    [ "$(field "$deb" Version)" = "$version" ] ||
        fail "$(basename "$deb") has version '$(field "$deb" Version)', not $version"
done

step "a site: the module and the site tools alone, no SDK"
site="$scratch/site"
mkdir -p "$site" "$scratch/site-run"
dpkg-deb -x "$module_deb" "$site"
dpkg-deb -x "$host_deb" "$site"
[ ! -e "$site/usr/lib/corvane/libsdvr_sdk.so" ] || fail "the site's module folder has an SDK it was not given"
# Without the vendor's library the programs stop before anything runs, and
# say which library is missing.
for program in corvane-check corvane-host; do
    status=0
    (cd "$scratch/site-run" &&
        env -u LD_LIBRARY_PATH -u SDVR_SIM_CONFIG CORVANE_CONFIG_FILE="$scratch/site-run/none.conf" \
            timeout 60 "$site/usr/bin/$program" --seconds 1 --out "$scratch/site-run/$program-out" \
            >"$scratch/site-$program.out" 2>&1) || status=$?
    [ "$status" -eq 3 ] || { cat "$scratch/site-$program.out" >&2; fail "$program without an SDK exited with $status, not 3"; }
    grep -qF "$program: cannot load module '$site/usr/lib/corvane/CorvanePI.so': libsdvr_sdk.so: " \
        "$scratch/site-$program.out" ||
        { cat "$scratch/site-$program.out" >&2; fail "$program without an SDK does not name the missing libsdvr_sdk.so"; }
done

step "unpacking the three into a scratch root"
root="$scratch/root"
mkdir -p "$root"
for deb in "${all_debs[@]}"; do
    dpkg-deb -x "$deb" "$root"
done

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
check_depends "$host_deb" "$root/usr/bin/corvane-host" "$root/usr/bin/corvane-check"
check_depends "$simulator_deb" "$root/usr/lib/corvane/libsdvr_sdk.so"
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
for doc in "$root/usr/share/doc/corvane-host/reference-core.md" \
           "$root/usr/share/doc/corvane-host/acceptance.md" \
           "$root/usr/share/doc/corvane-module/module-interface.md"; do
    if grep -n 'host/samples' "$doc" >&2; then
        fail "$(basename "$doc") as installed names the source tree's host/samples/"
    fi
done
# Every installed sample a document or manual page names is there.
for doc in "$root/usr/share/doc/corvane-host/reference-core.md" \
           "$root/usr/share/doc/corvane-host/acceptance.md" \
           "$root/usr/share/doc/corvane-module/module-interface.md" \
           "$root/usr/share/doc/corvane-module/packages.md"; do
    for named in $(grep -oE '/usr/share/doc/corvane-[a-z]+/examples/[A-Za-z0-9_.-]+' "$doc" | sort -u); do
        [ -f "$root$named" ] || fail "$(basename "$doc") names $named, which no package installs"
    done
done
for page in corvane-host corvane-check; do
    for named in $(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -oE '/usr/share/doc/[A-Za-z0-9_./-]+' | sort -u); do
        [ -e "$root$named" ] || fail "the manual page of $page names $named, which no package installs"
    done
done
grep -qF '/usr/share/doc/corvane-host/examples/demo.script' \
    "$root/usr/share/doc/corvane-host/reference-core.md" ||
    fail "the installed reference-core.md does not name the installed demo script"
grep -qF '/usr/share/doc/corvane-simulator/examples/demo-scenario.xml' \
    "$root/usr/share/doc/corvane-host/reference-core.md" ||
    fail "the installed reference-core.md does not name the installed demo scenario"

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

# The installed samples run as they stand: the simulator's demo scenario and
# the first second of the reference core's demo script (the script finds its
# files beside itself).
examples="$root/usr/share/doc/corvane-host/examples"
scenarios="$root/usr/share/doc/corvane-simulator/examples"
mkdir -p "$scratch/demo"
status=0
(cd "$scratch/demo" &&
    env -u LD_LIBRARY_PATH SDVR_SIM_CONFIG="$scenarios/demo-scenario.xml" \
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
lintian --fail-on error "${all_debs[@]}" >"$scratch/lintian.out" 2>&1 || lintian_status=$?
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
