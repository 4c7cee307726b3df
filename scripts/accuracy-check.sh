#!/usr/bin/env bash
# Whether a change of the chain's arithmetic stays within each patch's own
# sensitivity: every factory preset, each flavour alone at 100 % in each
# mode and the full patch, at 1x and 4x, rendered from a float test signal
# by the previous renderer (A), by the previous renderer from the signal
# scaled by 1 + 2e-7 (B: the patch's sensitivity) and by the new one (C).
# A patch is within when C differs from A by no more than B does, by RMS and
# by peak. Prints a Markdown table and the count beyond; exit 1 if any.
#
#   scripts/accuracy-check.sh OLD_RENDER NEW_RENDER [WORK_FOLDER]
#
# Needs python3.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OLD="$(realpath "$1")"; NEW="$(realpath "$2")"
WORK="${3:-$(mktemp -d)}"
mkdir -p "$WORK/out"
cd "$WORK"
python3 "$HERE/accuracy/make-inputs.py" >/dev/null

specs=()
while IFS= read -r p; do specs+=("$(echo "$p" | tr ' /' '__')|--preset|$p"); done < <("$NEW" --list-presets | grep '^Factory/')
for mix in fetMix tubeMix tapeMix ureiMix sslMix neveMix; do
  for mode in HEFT HEFTIER CLEAN; do specs+=("$mix-$mode|--set|$mix=100|--set|cleanMode=$mode"); done
done
specs+=("full|--set|fetMix=100|--set|tubeMix=100|--set|tapeMix=100|--set|ureiMix=100|--set|sslMix=100|--set|neveMix=100|--set|lowCutFreq=80|--set|highCutFreq=12000|--set|outputHpf=30|--set|outputLpf=18000|--set|toneTilt=3|--set|depthGain=2|--set|autoGainOn=1|--set|clipMode=AGGRO")

names=()
for spec in "${specs[@]}"; do
  IFS='|' read -ra parts <<< "$spec"
  label="${parts[0]}"; args=("${parts[@]:1}")
  for os in 1 4; do
    over=(); [ "$os" != 1 ] && over=(--oversample "$os")
    n="$label-${os}x"
    "$OLD" -q -y --bits 32f "${over[@]}" "${args[@]}" in.wav "out/$n-A.wav" >/dev/null
    "$OLD" -q -y --bits 32f "${over[@]}" "${args[@]}" in-scaled.wav "out/$n-B.wav" >/dev/null
    "$NEW" -q -y --bits 32f "${over[@]}" "${args[@]}" in.wav "out/$n-C.wav" >/dev/null
    names+=("$n")
  done
done
python3 "$HERE/accuracy/compare.py" "${names[@]}" | tee report.md
! grep -q BEYOND report.md
