#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only those that are missing.
#   install-deps.sh linux     Linux build, its tests and its Debian package
#   install-deps.sh all       both builds and every test (adds mingw-w64, wine, and clang-16
#                             for the fuzzers where the system's package lists have it)
#   install-deps.sh desktop   the Linux build, and what the screenshot and CPU
#                             scripts drive it with on Xvfb
set -euo pipefail

linux_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-l10n-tools libsdl2-dev
                googletest libgtest-dev libbenchmark-dev libserialport-dev qt6-qpa-plugins qt6-wayland xvfb xauth
                x11-utils xdotool openbox weston desktop-file-utils appstream groff-base dpkg-dev file
                lintian simavr libsimavr-dev ser2net gcc-avr avr-libc arduino-core-avr
                avrdude arduino-builder procps dbus-daemon dbus-bin python3-dbus python3-gi)
windows_packages=(mingw-w64 wine wine32 wine64)
# The fuzzers' compiler and its libFuzzer and sanitizer runtimes; without them they are skipped.
fuzz_packages=(clang-16 libclang-rt-16-dev)
desktop_packages=(imagemagick)

packages=("${linux_packages[@]}")
# The board tests fetch their firmware image with npm; a machine may have npm from elsewhere.
command -v npm >/dev/null || packages+=(npm)
case "${1:-all}" in
    linux) ;;
    all) packages+=("${windows_packages[@]}" "${fuzz_packages[@]}") ;;
    desktop) packages+=("${desktop_packages[@]}") ;;
    *) echo "usage: $0 [linux|all|desktop]" >&2; exit 2 ;;
esac

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

# wine32 lives in the i386 architecture.
if [[ " ${packages[*]} " == *" wine32 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
    [[ $package == wine32 ]] && package=wine32:i386
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" apt-get update -q
    # A release without clang-16 builds and tests everything but the fuzzers.
    wanted=()
    for package in "${missing[@]}"; do
        if [[ " ${fuzz_packages[*]} " == *" $package "* ]] &&
            ! apt-cache policy "$package" 2>/dev/null | grep -q 'Candidate: [^(]'; then
            echo "Not in this system's package lists: $package (the fuzzers will be skipped)"
            continue
        fi
        wanted+=("$package")
    done
    echo "Installing: ${wanted[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${wanted[@]}"
fi
