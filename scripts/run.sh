#!/usr/bin/env bash
# The main job: set everything up, build the plug-ins and the tools, render a
# generated demo signal through several factory presets, and draw the
# analyser pictures of every factory preset and the skin gallery.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"

OUT="$ROOT/out"
RENDER="$BUILD_DIR/tools/heftwerk-render"
ANALYSE="$BUILD_DIR/tools/heftwerk-analyse"
mkdir -p "$OUT/renders" "$OUT/analysis"

# These are this job's own files, made again on every run: the demo never
# replaces an existing file, so the last run's goes first, and the renders
# replace theirs (--overwrite).
rm -f "$OUT/renders/demo-dry.wav"
"$RENDER" "$OUT/renders/demo-dry.wav"
for preset in "Default" "Tape Crunch" "Drum Bus" "Old Radio" "Warm Vox" "El Puncho"; do
  "$RENDER" --quiet --overwrite --preset "Factory/$preset" "$OUT/renders/demo-dry.wav" "$OUT/renders/demo-${preset// /-}.wav"
done
"$ANALYSE" --all-factory "$OUT/analysis"
"$BUILD_DIR/tools/heftwerk-gallery" "$OUT/gallery" > /dev/null

ART="$BUILD_DIR/Heftwerk_artefacts/Release"
echo
echo "VST3:        $ART/VST3/Heftwerk.vst3"
echo "LV2:         $ART/LV2/Heftwerk.lv2"
echo "Standalone:  $ART/Standalone/Heftwerk"
echo "Renders:     $OUT/renders"
echo "Analysis:    $OUT/analysis/index.html"
echo "Skin:        $OUT/gallery"
echo "Install the plug-ins into ~/.vst3 and ~/.lv2 with: cmake --install $BUILD_DIR"
