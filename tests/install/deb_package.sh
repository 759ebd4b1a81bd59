#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build folder and checks what it holds and what it asks
# for. Usage: deb_package.sh <cpack> <build-dir> <source-dir>; exits 77 (skipped) without dpkg.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
cpack=$1 build=$2 source_dir=$3

for tool in dpkg-deb dpkg-query readelf ldd; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out") \
    >"$work/cpack.log" 2>&1 || fail "cpack failed" "$work/cpack.log"
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made more than one .deb" "$work/cpack.log"
[ -f "${debs[0]}" ] || fail "cpack made no .deb" "$work/cpack.log"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = disc-panel ] || fail "the package is not named disc-panel"
for field in Version Architecture Maintainer Section Description Depends; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
done

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' >"$work/contents"
while read -r path; do
    grep -qx "usr/$path" "$work/contents" || fail "the package lacks /usr/$path" "$work/contents"
done < <(expected_files "$source_dir")

root=$work/root
dpkg-deb -x "$deb" "$root"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/disc_panel.desktop" ||
        fail "the desktop entry does not validate"
fi

# Every Depends alternative, by name alone.
dpkg-deb -f "$deb" Depends | tr ',|' '\n' | sed 's/(.*)//; s/[[:space:]]//g' |
    grep -v '^$' >"$work/depends"

# With usrmerge the loader may find a library under /usr/lib that dpkg lists under /lib, or
# the reverse.
package_of() {
    local path=$1 candidate owner
    for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr$path"; do
        owner=$(dpkg-query -S "$candidate" 2>/dev/null | grep -v '^diversion' | head -n 1 |
            cut -d: -f1) || true
        [ -n "$owner" ] && { echo "$owner"; return 0; }
    done
    return 1
}

for program in disc_panel tiro-sim; do
    binary=$root/usr/bin/$program
    check_installed_program "$binary" "$build" "$source_dir"
    for library in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(ldd "$binary" | awk -v name="$library" '$1 == name { print $3 }')
        owner=$(package_of "$path") || fail "no installed package holds $path ($program)"
        grep -qx "$owner" "$work/depends" ||
            fail "Depends lacks $owner, which holds $library of $program" "$work/depends"
    done
done
# What no program links but the window needs, whose package names differ between releases:
# Depends must name the package that holds each here.
for plugin in iconengines/libqsvgicon.so imageformats/libqsvg.so; do
    path=$(find /usr/lib -path "*/qt6/plugins/$plugin" -print -quit)
    [ -n "$path" ] || fail "Qt's SVG plugin $plugin, which draws the icon, is not installed"
    owner=$(package_of "$path") || fail "no installed package holds $path"
    grep -qx "$owner" "$work/depends" ||
        fail "Depends lacks $owner, which holds $plugin for the icon" "$work/depends"
done
need_tool fc-match fontconfig
font=$(fc-match -f '%{family[0]}:%{file}' 'Liberation Sans')
[ "${font%%:*}" = "Liberation Sans" ] || fail "Liberation Sans, the window's font, is not installed"
owner=$(package_of "${font#*:}") || fail "no installed package holds ${font#*:}"
grep -qx "$owner" "$work/depends" ||
    fail "Depends lacks $owner, which holds the window's font" "$work/depends"
# DNS-SD needs avahi-daemon, but the panel works without it: a Recommends, never a Depends.
dpkg-deb -f "$deb" Recommends | grep -qw avahi-daemon || fail "Recommends lacks avahi-daemon"
! grep -qx avahi-daemon "$work/depends" || fail "avahi-daemon is a Depends"

# A placeholder address would pass every other check and reach no one.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$maintainer" in
*.invalid\> | *.example\> | *.test\> | *localhost\> | *'<>' | *[!\>])
    fail "the Maintainer is no address to reach: $maintainer" ;;
esac

check_metainfo "$root/usr/share/metainfo/net.tiro.disc_panel.metainfo.xml"
need_tool lintian lintian
# Infos and pedantic remarks are allowed; errors and warnings are not.
lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.log"; then
    fail "lintian reports errors or warnings" "$work/lintian.log"
fi
echo "deb package: $(basename "$deb") holds the programs, desktop entry, icon, metainfo, manual pages and docs; lintian: no error, no warning"
