#!/usr/bin/env bash
# Checks C++ files against .clang-format: those changed since BASE when one is given
# (check-format.sh origin/main), every tracked one otherwise. Lists the files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($#)); then
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$1" -- '*.cpp' '*.h')
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi
((${#files[@]})) || exit 0

drifted=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || drifted+=("$f")
done
if ((${#drifted[@]})); then
  echo "check-format: not formatted as .clang-format says (run clang-format -i on them):" >&2
  printf '  %s\n' "${drifted[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
