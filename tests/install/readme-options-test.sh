#!/usr/bin/env bash
# The options the README names are options the programs take: those of each command it shows
# (`kantorix-host --input ...`, up to a comment or the end of the code span) are in that
# program's --help, and every other one it names is in one of the programs' --help, or is
# cmake's, a benchmark's or LibreOffice's.
#   readme-options-test.sh README KANTORIX-HOST KANTORIX-TRACE KANTORIX-VALIDATE
set -euo pipefail
readme=$1
declare -A help=([kantorix-host]="$("$2" --help)" [kantorix-trace]="$("$3" --help)"
                 [kantorix-validate]="$("$4" --help)")
not_ours=" --prefix --build --install --benchmark_filter --infilter --convert-to "
has() {  # PROGRAM... OPTION: whether one of the programs' --help names OPTION
  local option=${!#} program
  for program in "${@:1:$#-1}"; do
    grep -qE -- "(^|[^a-z-])$option([^a-z0-9_-]|$)" <<<"${help[$program]}" && return 0
  done
  return 1
}
failed=0
while IFS= read -r command; do
  program=${command%% *}
  for option in $(grep -oE -- ' --[a-z][a-z0-9_-]*' <<<"$command"); do
    has "$program" "$option" || { echo "README shows '$command', but $program --help has no $option"; failed=1; }
  done
done < <(grep -oE 'kantorix-(host|trace|validate)( [^`#]*)?' "$readme")
for option in $(grep -oE -- '--[a-z][a-z0-9_-]*' "$readme" | sort -u); do
  [[ $not_ours == *" $option "* ]] && continue
  has kantorix-host kantorix-trace kantorix-validate "$option" ||
    { echo "README names $option, which no program's --help has"; failed=1; }
done
exit $failed
