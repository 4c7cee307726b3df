#!/usr/bin/env bash
# The signal chain knows nothing of the host, the presets or the editor:
# nothing under source/dsp may include from the other product folders.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if grep -rnE '#[[:space:]]*include[[:space:]]*[<"](processor|presets|editor|resources)/' "$ROOT/source/dsp"; then
    echo "check-boundaries: source/dsp includes from another product folder (above)" >&2
    exit 1
fi
echo "check-boundaries: source/dsp stands alone"
