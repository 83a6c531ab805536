#!/usr/bin/env bash
# Builds the Debian package, has lintian check it and its dependencies, and tries it as a user would:
# installs it with apt, checks the installed program and its desktop files, purges
# it, and checks that nothing of it is left. Installing needs root or sudo; without
# either, that part is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

package=dorvane-joystick
checks=tests/package/installed-tree.sh

[ -f build/linux/CMakeCache.txt ] || cmake --preset linux >/dev/null
cmake --build --preset linux --target package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
deb=build/linux/${package}_${version}_$(dpkg --print-architecture).deb

# Debian's own checks, down to the informational ones: each is something a
# package of Debian's would not do. (As root it warns on stderr that it is root.)
if ! report=$(lintian -I "$deb") || [ -n "$report" ]; then
    echo "FAIL: lintian has something to say about $deb:"$'\n'"$report"
    exit 1
fi
echo "ok: lintian -I has nothing to say about $deb"

# The emulated Uno runs on simavr's libraries, which Debian ships apart from simavr itself.
depends=$(dpkg-deb -f "$deb" Depends)
for library in 'libsimavr[0-9]+' 'libsimavrparts[0-9]+'; do
    if ! grep -qE "(^|, )$library( |,|$)" <<<"$depends"; then
        echo "FAIL: $deb does not depend on simavr's library ($library): Depends: $depends"
        exit 1
    fi
done
echo "ok: $deb depends on simavr's libraries"

apt_get() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@"
}

installed_packages() {
    dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' | sort
}

# What the package carries, file by file, as the install tests expect it.
unpacked=$(mktemp -d)
brought=()
# shellcheck disable=SC2317  # run by the trap
cleanup() {
    rm -rf "$unpacked"
    if [ ${#brought[@]} -gt 0 ]; then
        apt_get purge "${brought[@]}" >/dev/null || true
    fi
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$unpacked"
bash "$checks" check "$unpacked" "$version" files man-page

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Skipping the package's install test: installing a .deb needs root or sudo, and neither is available."
        exit 0
    fi
    sudo=(sudo)
fi
if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii'; then
    echo "Skipping the package's install test: $package is installed on this machine, and the test would remove it."
    exit 0
fi

before=$(installed_packages)
apt_get install "./$deb"
# The package, and whatever apt installed for it: all of it goes again at the end.
mapfile -t brought < <(comm -13 <(echo "$before") <(installed_packages))
files=$(dpkg-query -L "$package")
bash "$checks" check / "$version" desktop-entry metainfo version emulated-uno

apt_get purge "${brought[@]}"
brought=()

failed=0
if state=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null) && [[ $state != un* ]]; then
    echo "FAIL: dpkg still lists $package as '$state'"
    failed=1
fi
if ! difference=$(diff <(echo "$before") <(installed_packages)); then
    echo "FAIL: the installed packages differ from before the test:"$'\n'"$difference"
    failed=1
fi
while read -r path; do
    if [ -d "$path" ]; then
        # dpkg keeps a directory that holds other files or that another package owns.
        if [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
            echo "FAIL: empty directory left behind: $path"
            failed=1
        fi
    elif [ -e "$path" ] || [ -L "$path" ]; then
        echo "FAIL: left behind: $path"
        failed=1
    fi
done <<<"$files"
[ "$failed" -eq 0 ] && echo "ok: $deb installed, checked and purged without a trace"
exit "$failed"
