#!/usr/bin/env bash
# scripts/bootstrap against the real dpkg-query reading a package database of our own
# (DPKG_ADMINDIR): which packages it takes as installed, and which it names as missing. It
# runs as a user who is not root, so a package it takes for missing is only named, never
# installed.
#   bootstrap-test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kantorix-bootstrap.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
fail() { echo "bootstrap test: $*" >&2; exit 1; }

cp "$source_dir/scripts/bootstrap" "$scratch/bootstrap"
printf '%s\n' '# one a line' kxtest-plain kxtest-held 'kxtest-first | kxtest-second  # either' >"$scratch/packages.txt"
as_user=()
[[ $(id -u) -ne 0 ]] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# The database (package=status, the others absent), then what bootstrap must name as missing.
cases=(
  "kxtest-plain=install ok installed,kxtest-held=hold ok installed,kxtest-first=install ok installed|"
  "kxtest-plain=install ok installed,kxtest-held=hold ok installed,kxtest-second=install ok installed|"
  "kxtest-plain=deinstall ok config-files,kxtest-held=install ok unpacked,kxtest-first=install ok installed|kxtest-plain kxtest-held"
  "kxtest-plain=install ok installed,kxtest-held=hold ok installed,kxtest-second=deinstall ok config-files|kxtest-first"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r packages want <<<"$entry"
  db="$scratch/db"
  rm -rf "$db" && mkdir -p "$db/info" "$db/updates" && : >"$db/status"
  IFS=',' read -ra pairs <<<"$packages"
  for pair in "${pairs[@]}"; do
    printf 'Package: %s\nStatus: %s\nMaintainer: Kantorix tests <tests@kantorix.org>\nArchitecture: all\nVersion: 1\nDescription: test\n\n' \
      "${pair%%=*}" "${pair#*=}" >>"$db/status"
  done
  chmod -R a+rX "$db"
  status=0
  said=$(DPKG_ADMINDIR="$db" "${as_user[@]}" "$scratch/bootstrap" 2>&1) || status=$?
  if [[ -z $want ]]; then
    [[ $status -eq 0 && -z $said ]] || fail "with $packages: status $status, said: $said"
  else
    [[ $status -eq 1 && $said == *"missing packages ($want)"* ]] || fail "with $packages: status $status, said: $said"
  fi
done
echo "bootstrap test: ${#cases[@]} cases passed"
