#!/bin/sh
# on-ramfs.sh COMMAND [ARG...]: runs COMMAND with KANTORIX_TEST_NO_XATTR_DIR naming a folder on a
# fresh ramfs, a real file system that stores no extended attributes. The mount lives in a
# mount namespace of the command's own (a user namespace too when not root), so nothing
# outside sees it and it goes when the command ends. Exits 77 (ctest's skip) when no such
# mount can be made here.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kantorix-ramfs.XXXXXX") || exit 1
trap 'rmdir "$dir" 2>/dev/null' EXIT
if [ "$(id -u)" = 0 ]; then namespace="unshare --mount"; else namespace="unshare --user --map-root-user --mount"; fi
$namespace true 2>/dev/null || { echo "on-ramfs: no mount namespace can be made here" >&2; exit 77; }
$namespace sh -c '
  mount -t ramfs kantorix-test "$0" 2>/dev/null || { echo "on-ramfs: ramfs cannot be mounted here" >&2; exit 77; }
  KANTORIX_TEST_NO_XATTR_DIR=$0 "$@"' "$dir" "$@"
