#!/usr/bin/env bash
# scripts/bootstrap against the real dpkg-query reading a package database of our own
# (DPKG_ADMINDIR): which packages it takes as installed. It runs as a user who is not root,
# so a package it takes for missing is only named, never installed.
#   bootstrap-test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kantorix-bootstrap.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
fail() { echo "bootstrap test: $*" >&2; exit 1; }

cp "$source_dir/scripts/bootstrap" "$scratch/bootstrap"
printf '%s\n' '# one a line' kxtest-present kxtest-held kxtest-removed kxtest-unpacked >"$scratch/packages.txt"
as_user=()
[[ $(id -u) -ne 0 ]] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# STATUS of each listed package (or "absent"), then what bootstrap must say is missing.
cases=(
  "install ok installed|hold ok installed|install ok installed|install ok installed|"
  "install ok installed|hold ok installed|deinstall ok config-files|install ok unpacked|kxtest-removed kxtest-unpacked"
  "install ok installed|absent|install ok installed|hold ok installed|kxtest-held"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r present held removed unpacked want <<<"$entry"
  db="$scratch/db"
  rm -rf "$db" && mkdir -p "$db/info" "$db/updates"
  for pair in "kxtest-present:$present" "kxtest-held:$held" "kxtest-removed:$removed" "kxtest-unpacked:$unpacked"; do
    [[ ${pair#*:} == absent ]] && continue
    printf 'Package: %s\nStatus: %s\nMaintainer: Kantorix tests <tests@kantorix.org>\nArchitecture: all\nVersion: 1\nDescription: test\n\n' \
      "${pair%%:*}" "${pair#*:}" >>"$db/status"
  done
  chmod -R a+rX "$db"
  status=0
  said=$(DPKG_ADMINDIR="$db" "${as_user[@]}" "$scratch/bootstrap" 2>&1) || status=$?
  if [[ -z $want ]]; then
    [[ $status -eq 0 && -z $said ]] || fail "with $entry: status $status, said: $said"
  else
    [[ $status -eq 1 && $said == *"missing packages ($want)"* ]] || fail "with $entry: status $status, said: $said"
  fi
done
echo "bootstrap test: ${#cases[@]} cases passed"
