#!/usr/bin/env bash
# Installs what is missing, builds both programs and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

cmake --preset linux
cmake --build --preset linux
ctest --preset linux
# Where the StandardFirmata image cannot be fetched, the board tests are skipped, with the reason.
grep -h '^SKIPPED: ' build/linux/Testing/Temporary/LastTest.log | sort -u || true

# The fuzzers, a minute each, beside each other on the machine's cores; skipped, with the
# reason, where clang-16 is missing.
scripts/fuzz.sh

# The product, 32-bit, and its x64 test variant: the same sources, each with its
# Wine suite under its own loader. Where the machine cannot run 32-bit code, the
# 32-bit suite is reported as skipped, with the reason.
for preset in windows windows-x64; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
    grep -h '^SKIPPED: ' "build/$preset/Testing/Temporary/LastTest.log" | sort -u || true
done
scripts/test-package.sh
