#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that the Windows program is what a plain 32-bit Windows runs, from Windows XP SP3 on: a
# PE32 console program for Intel 80386 whose header states XP (5.1) as its oldest Windows and
# that imports nothing newer, its C and C++ runtimes linked in; with ASLR, DEP and Terminal
# Server awareness, its relocations kept, and the project's version as its image version.
# Usage: tests/windows_executable.sh OBJDUMP PROGRAM.exe VERSION_MAJOR VERSION_MINOR
set -eu
export LC_ALL=C # the checks read objdump's English words
objdump=$1
program=$2
headers=$("$objdump" -p "$program")
fail() {
    echo "windows_executable: $*" >&2
    exit 1
}
# header NAME: the value that objdump gives for a field of the PE header.
header() {
    echo "$headers" | awk -v name="$1" '$1 == name { print $2; exit }'
}

# Functions that a mingw runtime may pull in and that Windows XP lacks: from Vista on (the
# tick count, slim locks, condition variables, one-time initialization, fibre storage and their
# kin) or later.
later_than_xp="GetTickCount64
InitializeSRWLock AcquireSRWLockExclusive AcquireSRWLockShared ReleaseSRWLockExclusive
ReleaseSRWLockShared TryAcquireSRWLockExclusive TryAcquireSRWLockShared
InitializeConditionVariable SleepConditionVariableCS SleepConditionVariableSRW
WakeConditionVariable WakeAllConditionVariable
InitOnceInitialize InitOnceExecuteOnce InitOnceBeginInitialize InitOnceComplete
FlsAlloc FlsFree FlsGetValue FlsSetValue
InitializeCriticalSectionEx CreateEventExA CreateEventExW CreateMutexExA CreateMutexExW
CreateSemaphoreExA CreateSemaphoreExW GetThreadId GetCurrentProcessorNumber GetErrorMode
GetSystemTimePreciseAsFileTime GetFileInformationByHandleEx SetFileInformationByHandle
GetFinalPathNameByHandleA GetFinalPathNameByHandleW CreateSymbolicLinkA CreateSymbolicLinkW
QueryFullProcessImageNameA QueryFullProcessImageNameW CancelIoEx
GetLocaleInfoEx LCMapStringEx CompareStringEx GetUserDefaultLocaleName
CreateThreadpoolWork SubmitThreadpoolWork WaitOnAddress WakeByAddressSingle SetThreadDescription
AddDllDirectory SetDefaultDllDirectories"

"$objdump" -f "$program" | grep -q 'file format pei-i386' || fail "not a PE32 file for Intel 80386"
[ "$(header Magic)" = 010b ] || fail "not PE32"
[ "$(header Subsystem)" = 00000003 ] || fail "not a console program"
for field in MajorOSystemVersion MajorSubsystemVersion; do
    [ "$(header "$field")" = 5 ] || fail "$field is $(header "$field"), not XP's 5"
done
for field in MinorOSystemVersion MinorSubsystemVersion; do
    [ "$(header "$field")" = 1 ] || fail "$field is $(header "$field"), not XP's 1"
done
[ "$(header MajorImageVersion).$(header MinorImageVersion)" = "$3.$4" ] ||
    fail "image version $(header MajorImageVersion).$(header MinorImageVersion), not $3.$4"

characteristics=$((0x$(header DllCharacteristics)))
for flag in 0x0040:DYNAMIC_BASE 0x0100:NX_COMPAT 0x8000:TERMINAL_SERVER_AWARE; do
    [ $((characteristics & ${flag%%:*})) -ne 0 ] || fail "no ${flag#*:}"
done
"$objdump" -h "$program" | grep -q ' \.reloc ' || fail "no relocations, so no ASLR"

imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || fail "imports no DLL at all, which cannot be right"
for dll in $imports; do
    case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) fail "imports $dll, which Windows XP does not have" ;;
    esac
done

# The imported functions: the lines after each "DLL Name", up to the blank line ending them.
functions=$(echo "$headers" |
    awk '/DLL Name:/ { inside = 1; next } inside && NF == 0 { inside = 0 } inside && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print $NF }')
[ -n "$functions" ] || fail "no imported functions found"
for function in $functions; do
    for later in $later_than_xp; do
        [ "$function" != "$later" ] || fail "imports $function, which Windows XP does not have"
    done
    case $function in
    *_s) fail "imports $function, a secure C runtime function that XP's msvcrt lacks" ;;
    esac
done
echo "PE32 console program for i386 from Windows XP (5.1) on; imports: $(echo $imports)"
