#!/usr/bin/env bash
# Checks the shipped exe's build: its machine, the oldest Windows its PE header
# names, its size budget, that it imports system DLLs only (linked statically), and
# none of the calls Windows XP lacks.
#   check-exe.sh <objdump> <exe> <pe-format> <subsystem-version> <max-bytes>
set -euo pipefail

objdump=$1 exe=$2 format=$3 subsystem=$4 max_bytes=$5
headers=$("$objdump" -p "$exe")
. "$(dirname "$0")/../lib/testing.sh"

grep -q "file format $format" <<<"$headers" || fail "not a $format file"

major=$(awk '/MajorSubsystemVersion/ {print $2}' <<<"$headers")
minor=$(awk '/MinorSubsystemVersion/ {print $2}' <<<"$headers")
[ "$major.$minor" = "$subsystem" ] || fail "subsystem version $major.$minor, expected $subsystem"

size=$(stat -c %s "$exe")
echo "$(basename "$exe"): $size bytes (budget $max_bytes)"
[ "$size" -le "$max_bytes" ] || fail "$size bytes is over the budget of $max_bytes"

system_dlls='^(advapi32|comctl32|gdi32|kernel32|msvcrt|ole32|oleaut32|user32|winmm|ws2_32)\.dll$'
while read -r dll; do
    echo "imports $dll"
    grep -qiE "$system_dlls" <<<"$dll" || fail "imports $dll, which Windows does not ship"
done < <(awk '/DLL Name:/ {print $3}' <<<"$headers")

# Calls that came after XP, which its loader would refuse the exe for.
after_xp='^(CancelIoEx|WSAPoll|inet_pton|inet_ntop|GetTickCount64|InitializeConditionVariable|SleepConditionVariableCS|WakeAllConditionVariable|InitOnceExecuteOnce|InitializeSRWLock|AcquireSRWLockExclusive|GetFileInformationByHandleEx|CompareStringEx|LCMapStringEx|GetLocaleInfoEx|TaskDialog|TaskDialogIndirect|GetCommPorts)$'
while read -r name; do
    fail "imports $name, which Windows XP does not have"
done < <(awk '/DLL Name:/ {dll = 1; next} dll && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' <<<"$headers" | grep -E "$after_xp" || true)

finish "$(basename "$exe"): as a shipped exe must be"
