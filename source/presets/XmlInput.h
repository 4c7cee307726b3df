#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace heftwerk
{
/** True when the bytes are UTF-8 as RFC 3629 defines it: no stray
    continuation bytes, no sequence cut short, no overlong forms, no
    surrogates, nothing above U+10FFFF. */
bool isWellFormedUtf8 (const void* data, size_t size) noexcept;

/** Parses the framework's wrapped binary XML (magic, length, UTF-8 text) as
    a host or a slot hands it over; null when it is not one or its text is
    not well-formed UTF-8 or holds a processing instruction after the XML
    declaration, or an element names an attribute twice. The framework's own
    parser would read past the end of a text
    that stops inside a multi-byte sequence, and never return from a
    processing instruction inside an element, so such text never reaches it. */
std::unique_ptr<juce::XmlElement> parseWrappedXml (const void* data, size_t size);

/** Parses an XML file (UTF-8, with or without a byte-order mark); null when
    it cannot be read, is larger than maxBytes, is not well-formed UTF-8,
    holds a processing instruction after the declaration, names an attribute
    twice in one element or is not XML. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, int64_t maxBytes = 16 * 1024 * 1024);
} // namespace heftwerk
