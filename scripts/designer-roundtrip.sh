#!/usr/bin/env bash
# Opens each Qt Designer form in Designer on a virtual display, saves it with no edit (Ctrl+S), and prints
# how the saved file differs from the one in the tree. Every tracked .ui file unless forms are named.
#   scripts/designer-roundtrip.sh [--write] [form.ui ...]
# --write puts Designer's save in place of each form. The tree is otherwise left alone: Designer opens
# copies, with settings of its own, so neither a developer's Designer settings nor their recent-file list
# change what it writes. Exit status: 0 every save is identical, 1 some save differs, 2 it could not run.
# Needs designer-qt6, Xvfb, openbox and xdotool; a developer tool, not part of the build or of CI.
set -euo pipefail
cd "$(dirname "$0")/.."

write=0
if [[ ${1-} == --write ]]; then
  write=1
  shift
fi
if (($#)); then
  forms=("$@")
else
  mapfile -t forms < <(git ls-files -- '*.ui')
fi
((${#forms[@]})) || { echo "designer-roundtrip: no form" >&2; exit 2; }

designer=${DESIGNER:-/usr/lib/qt6/bin/designer}
for tool in "$designer" Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || {
    echo "designer-roundtrip: $tool not found (apt-get install designer-qt6 xvfb openbox xdotool)" >&2
    exit 2
  }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { echo "designer-roundtrip: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
DISPLAY=:$(<"$work/display")
export DISPLAY
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

stamp() { stat -c %y "$1"; }

# Saves a copy of the form through Designer; the copy is left as Designer wrote it.
roundtrip() {
  local copy=$1 before pid window
  before=$(stamp "$copy")
  "$designer" "$copy" >"$work/designer.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    window=$(xdotool search --pid "$pid" --name '^Qt Designer' 2>/dev/null | head -1) || true
    [[ -n $window ]] && break
    sleep 0.2
  done
  if [[ -z $window ]]; then
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  # The window can show before the form is loaded: press Ctrl+S until the file is written.
  for _ in $(seq 20); do
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers ctrl+s
    sleep 0.5
    [[ $(stamp "$copy") != "$before" ]] && break
  done
  xdotool key --clearmodifiers ctrl+q
  for _ in $(seq 25); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ $(stamp "$copy") != "$before" ]]
}

status=0
for i in "${!forms[@]}"; do
  form=${forms[$i]}
  mkdir -p "$work/$i"
  copy=$work/$i/$(basename "$form")
  cp -p "$form" "$copy"
  touch -d '2000-01-01' "$copy"
  if ! roundtrip "$copy"; then
    echo "$form: Designer did not save it" >&2
    cat "$work/designer.log" >&2
    status=2
    continue
  fi
  if cmp -s "$form" "$copy"; then
    echo "$form: unchanged"
  else
    echo "$form: Designer's save differs"
    diff -u --label "a/$form" --label "b/$form" "$form" "$copy" || true
    ((status == 2)) || status=1
    if ((write)); then
      cp "$copy" "$form"
      echo "$form: replaced by Designer's save"
    fi
  fi
done
exit "$status"
