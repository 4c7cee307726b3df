#!/usr/bin/env python3
"""Prints the parameters a Heftwerk Standalone saved in its settings file:
the live slot's values as `id=value` lines, plus `isStateA`, `bypassOn`,
and the live slot's `presetPath` and `dirtyMask`.

The settings hold the framework's base64 text of the plug-in state, which
is the framework's binary XML wrapping of `HeftwerkState`; each slot inside
is again such a text of a wrapped `HeftwerkParamsV2` snapshot."""
import struct
import sys
import xml.etree.ElementTree as ET

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(text):
    """The framework's MemoryBlock::fromBase64Encoding: "<size>.<chars>",
    6 bits per character, packed least significant bit first."""
    size, _, chars = text.strip().partition(".")
    bits = 0
    for i, c in enumerate(chars):
        bits |= ALPHABET.index(c) << (6 * i)
    return bits.to_bytes((6 * len(chars) + 7) // 8, "little")[: int(size)]


def unwrap_xml(blob):
    """AudioProcessor::getXmlFromBinary: magic, length, UTF-8 text."""
    magic, length = struct.unpack_from("<II", blob)
    if magic != 0x21324356:
        raise ValueError("not a wrapped XML block")
    return ET.fromstring(blob[8 : 8 + length].decode("utf-8"))


def main(path):
    settings = ET.parse(path).getroot()
    value = next(v.get("val") for v in settings.iter("VALUE") if v.get("name") == "filterState")
    state = unwrap_xml(juce_base64(value))
    live = "STATE_A" if state.get("isStateA") == "1" else "STATE_B"
    snapshot = unwrap_xml(juce_base64(state.find(live).text))
    print("isStateA=%s" % state.get("isStateA"))
    print("bypassOn=%s" % state.get("globalBypassOn"))
    meta = state.find("PRESET_META")
    if meta is not None:
        slot = "A" if state.get("isStateA") == "1" else "B"
        print("presetPath=%s" % meta.get("slot%sPath" % slot, ""))
        print("dirtyMask=%s" % meta.get("dirtyMask%s" % slot, ""))
    for p in snapshot.iter("PARAM"):
        print("%s=%s" % (p.get("id"), p.get("value")))


if __name__ == "__main__":
    main(sys.argv[1])
