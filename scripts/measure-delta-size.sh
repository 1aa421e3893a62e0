#!/usr/bin/env bash
# The size of a delta patch between two release builds of this launcher, against the whole
# file: each commit is checked out into a git worktree of its own and built with
# scripts/build-release.sh, the patch is made with this tree's corvane-publish (Linux build).
#   scripts/measure-delta-size.sh [OLD-COMMIT [NEW-COMMIT]]     (default HEAD~10 and HEAD)
# The builds stay under build-delta-size/ (CORVANE_DELTA_SIZE_DIR); the worktrees are removed
# again when the script ends. Not part of the tests: it prints a figure for the README.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
old=${1:-HEAD~10}
new=${2:-HEAD}
work=${CORVANE_DELTA_SIZE_DIR:-$here/build-delta-size}
mkdir -p "$work"
remove_worktrees() {
  local label
  for label in old new; do
    [ -d "$work/$label/src" ] && git -C "$here" worktree remove --force "$work/$label/src"
  done
  return 0
}
trap remove_worktrees EXIT
release_settings=(-DCORVANE_SERVICE_HOST=updates.example.com.br -DCORVANE_FTP_HOST=ftp.example.com.br
                  -DCORVANE_LIBRARY_CRC32=0x1A2B3C4D)

# corvane-publish from this tree, without the window toolkit, the tests or the launcher.
cmake -S "$here" -B "$work/publish" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_LIBRARY_CRC32=0 \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF -DCORVANE_HEADLESS=ON >"$work/publish.log" 2>&1 ||
  { tail -30 "$work/publish.log" >&2; exit 1; }
cmake --build "$work/publish" --target corvane-publish >>"$work/publish.log" 2>&1 ||
  { tail -30 "$work/publish.log" >&2; exit 1; }
publish=$work/publish/tools/corvane-publish

# release COMMIT LABEL: builds the commit's release launcher and prints its path.
release() {
  local commit label=$2 tree=$work/$2
  commit=$(git -C "$here" rev-parse --verify "$1^{commit}")
  git -C "$here" worktree add --detach "$tree/src" "$commit" >&2
  bash "$tree/src/scripts/build-release.sh" "$tree/build" "${release_settings[@]}" 2>"$tree/build.log" | tail -n 1
}
old_exe=$(release "$old" old) || { tail -30 "$work/old/build.log" >&2; exit 1; }
new_exe=$(release "$new" new) || { tail -30 "$work/new/build.log" >&2; exit 1; }
cmp -s "$old_exe" "$new_exe" && echo "note: the two commits give the same launcher" >&2

patch=$work/launcher.zst
"$publish" delta "$old_exe" "$new_exe" -o "$patch" >/dev/null
"$publish" delta-check "$old_exe" "$patch" "$new_exe" >/dev/null
old_size=$(stat -c %s "$old_exe")
new_size=$(stat -c %s "$new_exe")
patch_size=$(stat -c %s "$patch")
echo "old $(git -C "$here" rev-parse --short "$old"): $old_size bytes; new $(git -C "$here" rev-parse --short "$new"): $new_size bytes"
awk -v p="$patch_size" -v n="$new_size" \
  'BEGIN { printf "patch: %d bytes, %.1f%% of the whole file\n", p, 100 * p / n }'
