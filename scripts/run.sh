#!/usr/bin/env bash
# The main job: set everything up, build the plug-ins and the tools, and play a
# generated test signal through the processor.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"

OUT="$ROOT/out"
mkdir -p "$OUT"
"$BUILD_DIR/tools/heftwerk-render" "$OUT/demo.wav"

ART="$BUILD_DIR/Heftwerk_artefacts/Release"
echo
echo "VST3:       $ART/VST3/Heftwerk.vst3"
echo "LV2:        $ART/LV2/Heftwerk.lv2"
echo "Standalone: $ART/Standalone/Heftwerk"
echo "Render:     $OUT/demo.wav"
