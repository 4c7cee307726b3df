#!/usr/bin/env bash
# The signal chain knows nothing of the host, the presets or the editor:
# nothing under source/dsp may include from the other product folders. The
# linker keeps the layers' code apart (each layer's test program links it
# whole, without the layers above); this check catches what it cannot see,
# a header of a layer above used only for its inline code or constants.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if grep -rnE '#[[:space:]]*include[[:space:]]*[<"](processor|presets|editor|resources)/' "$ROOT/source/dsp"; then
    echo "check-boundaries: source/dsp includes from another product folder (above)" >&2
    exit 1
fi
echo "check-boundaries: source/dsp stands alone"
