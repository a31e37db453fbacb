#!/usr/bin/env bash
# Lays out the tree's C and C++ sources by the top-level .clang-format.
#   scripts/format.sh [path...]          rewrites the files that differ
#   scripts/format.sh --check [path...]  changes nothing; lists the files that
#                                        differ and fails when there are any
# Without paths it takes every tracked source outside the folders left alone
# below. QVSF_JOBS limits the parallel runs (default: every CPU).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

# What is laid out: C and C++ sources and headers. Grammars (.y, .l) and
# what the build generates from them never match; these folders hold no
# source of ours (the emulator's JavaScript, the fuzz seeds, the benchmarks'
# recorded replies) and are left alone whatever they come to hold.
source_names='\.(c|cc|cpp|h|hpp)$'
left_alone=(tools/ tests/fuzz/corpus/ bench/data/)

"$top/scripts/setup.sh" >/dev/null

# The layout is the one this major version writes; another version moves
# lines of its own, so a check under it would list files nobody changed.
wanted_major=14
formatter=
for candidate in ${CLANG_FORMAT:-} clang-format-$wanted_major clang-format; do
  if command -v "$candidate" >/dev/null 2>&1; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "format: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
major=$("$formatter" --version | grep -o 'version [0-9]*' | grep -o '[0-9]*$' || true)
if [ "$major" != "$wanted_major" ]; then
  echo "format: $formatter is version ${major:-unknown}; the layout is clang-format $wanted_major's" >&2
  exit 2
fi

# Paths on the command line are the caller's, relative to where it stands.
if [ $# -gt 0 ]; then
  listed=$(git ls-files --full-name -- "$@")
else
  listed=$(git -C "$top" ls-files)
fi
excluded=$(printf '%s|' "${left_alone[@]}")
mapfile -t files < <(printf '%s\n' "$listed" | grep -E "$source_names" | grep -vE "^(${excluded%|})" || true)
cd "$top"
[ ${#files[@]} -gt 0 ] || exit 0

jobs=${QVSF_JOBS:-$(nproc)}
if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "$jobs" "$formatter" -i --style=file
  exit 0
fi

# Each file is compared with its laid-out self; the names of those that
# differ are printed, sorted, and make the check fail.
export formatter
differing=$(printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "$jobs" sh -c '
  for f; do "$formatter" --style=file "$f" | cmp -s - "$f" || echo "$f"; done' sh | sort)
if [ -n "$differing" ]; then
  printf '%s\n' "$differing"
  echo "format: $(printf '%s\n' "$differing" | wc -l) file(s) differ from .clang-format's layout; scripts/format.sh rewrites them" >&2
  exit 1
fi
echo "format: ${#files[@]} files laid out as .clang-format says"
