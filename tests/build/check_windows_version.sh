#!/usr/bin/env bash
# The binaries run on Windows XP SP3, the minimum the integration guides
# state: they import no function that Windows XP lacks (a fixed list of
# functions that came with Vista and later) and ask for no newer OS or
# subsystem version than XP's (5.1) in their PE header; a 64-bit binary (the
# 64-bit bridge) none newer than the first 64-bit Windows XP's (5.2).
#   check_windows_version.sh OBJDUMP FILE...
set -euo pipefail
objdump="$1"; shift

# Functions of KERNEL32, ADVAPI32, WS2_32 and msvcrt that Windows 7 SP1 lacks.
after_7=" GetSystemTimePreciseAsFileTime CreateFile2 CopyFile2 GetCurrentThreadStackLimits
 InitializeSynchronizationBarrier EnterSynchronizationBarrier DeleteSynchronizationBarrier
 WaitOnAddress WakeByAddressSingle WakeByAddressAll GetOverlappedResultEx
 AddDllDirectory RemoveDllDirectory SetDefaultDllDirectories
 CreateFileMappingFromApp MapViewOfFileFromApp VirtualAllocFromApp PrefetchVirtualMemory
 OfferVirtualMemory ReclaimVirtualMemory DiscardVirtualMemory GetFirmwareType
 SetThreadInformation GetThreadInformation SetProcessInformation GetProcessInformation
 GetProcessMitigationPolicy SetProcessMitigationPolicy GetCurrentPackageId
 GetCurrentPackageFullName GetPackageFullName SetThreadDescription GetThreadDescription
 GetTempPath2A GetTempPath2W VirtualAlloc2 MapViewOfFile3 GetSystemCpuSetInformation
 GetProcessDefaultCpuSets SetThreadSelectedCpuSets GetIntegratedDisplaySize
 CreateThreadpoolIo2 IsWow64Process2 GetMachineTypeAttributes "
# Functions that came with Windows Vista or 7: on Windows XP SP3 they are missing.
after_xp=" GetTickCount64 InitializeSRWLock AcquireSRWLockExclusive AcquireSRWLockShared
 ReleaseSRWLockExclusive ReleaseSRWLockShared TryAcquireSRWLockExclusive TryAcquireSRWLockShared
 InitOnceInitialize InitOnceExecuteOnce InitOnceBeginInitialize InitOnceComplete
 InitializeConditionVariable SleepConditionVariableCS SleepConditionVariableSRW
 WakeConditionVariable WakeAllConditionVariable GetFileInformationByHandleEx
 SetFileInformationByHandle CreateSymbolicLinkA CreateSymbolicLinkW GetFinalPathNameByHandleA
 GetFinalPathNameByHandleW CancelIoEx CreateEventExA CreateEventExW CreateMutexExA CreateMutexExW
 CreateSemaphoreExA CreateSemaphoreExW InitializeCriticalSectionEx FlsAlloc FlsFree FlsGetValue
 FlsSetValue LocaleNameToLCID LCIDToLocaleName GetLocaleInfoEx CompareStringEx
 GetUserDefaultLocaleName QueryFullProcessImageNameA QueryFullProcessImageNameW GetThreadId
 InitializeProcThreadAttributeList UpdateProcThreadAttribute GetErrorMode
 GetDynamicTimeZoneInformation CreateThreadpoolWork SubmitThreadpoolWork CreateThreadpoolTimer
 RegGetValueA RegGetValueW RegDeleteTreeA RegDeleteTreeW RegSetKeyValueA RegSetKeyValueW
 inet_pton inet_ntop InetPtonW InetNtopW WSAPoll GetAddrInfoExA GetAddrInfoExW FreeAddrInfoExW "
after_7=$(tr '\n' ' ' <<<"$after_7"); after_xp=$(tr '\n' ' ' <<<"$after_xp")

status=0
for file in "$@"; do
  dump=$("$objdump" -p "$file")
  functions=$(awk '/^[[:space:]]*DLL Name:/ {dll = $3} /^\t[0-9a-f]+\t +[0-9]+  / {print $3}' <<<"$dump" | sort -u)
  [ -n "$functions" ] || { echo "$file: no imports found"; status=1; continue; }
  too_new="" xp_blockers=""
  for f in $functions; do
    case "$after_7" in *" $f "*) too_new="$too_new $f" ;; esac
    case "$after_xp" in *" $f "*) xp_blockers="$xp_blockers $f" ;; esac
  done
  floor=501 floor_name="Windows XP (5.1)"
  if grep -q '^Magic[[:space:]]*020b' <<<"$dump"; then floor=502 floor_name="64-bit Windows XP (5.2)"; fi
  for field in MajorOSystemVersion MajorSubsystemVersion; do
    major=$(sed -n "s/^$field[[:space:]]*\([0-9]*\)$/\1/p" <<<"$dump")
    minor=$(sed -n "s/^${field/Major/Minor}[[:space:]]*\([0-9]*\)$/\1/p" <<<"$dump")
    if [ -z "$major" ] || [ $((major * 100 + minor)) -gt $floor ]; then
      echo "$(basename "$file"): $field $major.$minor is newer than $floor_name"; status=1
    fi
  done
  if [ -n "$too_new" ]; then
    echo "$(basename "$file"): imports functions that Windows 7 lacks:$too_new"; status=1
  fi
  if [ -n "$xp_blockers" ]; then
    echo "$(basename "$file"): imports functions that Windows XP lacks:$xp_blockers"; status=1
  fi
  echo "$(basename "$file"): $(wc -w <<<"$functions") imported functions, none newer than Windows XP"
done
exit $status
