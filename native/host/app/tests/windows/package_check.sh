#!/usr/bin/env bash
# What the Windows package ships, read from the files themselves:
#
#   package_check.sh OBJDUMP PACKAGED_PROGRAM SETUP EMULATOR...
#
# - every .exe imports only DLLs that Windows itself provides (Wine brings
#   more, such as zlib1.dll, so a green run under Wine proves nothing): the
#   packaged program, the installer, and what the installer installs (it is
#   installed silently into a scratch folder under Wine, then removed);
# - the packaged program carries no debug information.
set -uo pipefail
objdump=$1 program=$2 setup=$3
shift 3
emulator=("$@")

# DLLs of Windows itself (Windows 10 and later).
allowed=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dwmapi.dll gdi32.dll iphlpapi.dll kernel32.dll
  msvcrt.dll normaliz.dll ntdll.dll ole32.dll oleaut32.dll secur32.dll shcore.dll shell32.dll shlwapi.dll user32.dll
  userenv.dll uxtheme.dll version.dll winspool.drv wldap32.dll ws2_32.dll "
allowed=" $(tr -s ' \n' '  ' <<<"$allowed") "
failures=0

check_imports() {
  local file=$1 listed dll count=0
  if ! listed=$("$objdump" -p "$file" 2>&1); then
    echo "FAIL: $file: $listed"
    failures=$((failures + 1))
    return
  fi
  while read -r dll; do
    count=$((count + 1))
    if [[ "$allowed" != *" ${dll,,} "* ]]; then
      echo "FAIL: $(basename "$file") imports $dll, which Windows does not provide"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$listed")
  if [ "$count" -eq 0 ]; then
    echo "FAIL: $(basename "$file"): no import table read"
    failures=$((failures + 1))
  fi
  echo "$(basename "$file"): $count DLLs imported"
}

check_imports "$program"
check_imports "$setup"

debug=$("$objdump" -h "$program" | awk '$2 ~ /^\.(debug|zdebug)/ { print $2 }' | tr '\n' ' ')
if [ -n "$debug" ]; then
  echo "FAIL: $(basename "$program") carries debug sections: $debug"
  failures=$((failures + 1))
fi
echo "$(basename "$program"): $(stat -c %s "$program") bytes"

# The installer's payload, as it lands on a computer.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvane-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
target="Z:${scratch//\//\\}\\installed"
"${emulator[@]}" "$setup" /S "/D=$target"
status=$?
if [ $status -ne 0 ] || [ ! -f "$scratch/installed/korvane-pos.exe" ]; then
  echo "FAIL: the installer ended with $status and installed no korvane-pos.exe"
  failures=$((failures + 1))
fi
shopt -s nullglob nocaseglob
installed=("$scratch"/installed/*.exe)
for file in "${installed[@]}"; do
  check_imports "$file"
done
if [ ${#installed[@]} -lt 2 ]; then
  echo "FAIL: expected the program and its uninstaller in the install folder, found ${#installed[@]} programs"
  failures=$((failures + 1))
fi
# Removes the install record and shortcuts again (in place: no copy of the
# uninstaller is left running).
if [ -f "$scratch/installed/uninstall.exe" ]; then
  "${emulator[@]}" "$scratch/installed/uninstall.exe" /S "_?=$target"
fi

if [ $failures -ne 0 ]; then
  echo "package check: $failures failures"
  exit 1
fi
echo "package check: passed"
