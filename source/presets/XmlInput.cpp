#include "presets/XmlInput.h"

#include <cstring>
#include <string_view>

namespace heftwerk
{
// The byte ranges of well-formed UTF-8 are those of the Unicode Standard,
// Table 3-7 ("Well-Formed UTF-8 Byte Sequences"), as in RFC 3629.
bool isWellFormedUtf8 (const void* data, size_t size) noexcept
{
    const auto* s = static_cast<const unsigned char*> (data);
    size_t i = 0;
    while (i < size)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (c >= 0xc2 && c <= 0xdf)
            length = 2;
        else if (c == 0xe0)
            length = 3, low = 0xa0; // no overlong three-byte forms
        else if (c == 0xed)
            length = 3, high = 0x9f; // no UTF-16 surrogates
        else if (c >= 0xe1 && c <= 0xef)
            length = 3;
        else if (c == 0xf0)
            length = 4, low = 0x90; // no overlong four-byte forms
        else if (c == 0xf4)
            length = 4, high = 0x8f; // nothing above U+10FFFF
        else if (c >= 0xf1 && c <= 0xf3)
            length = 4;
        else
            return false;

        if (size - i < length || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xbf)
                return false;
        i += length;
    }
    return true;
}

namespace
{
    constexpr uint32_t wrappedXmlMagic = 0x21324356; // the framework's copyXmlToBinary

    /** A "<?" anywhere but in the declaration at the start. The framework's
    parser loops for ever on a processing instruction inside an element's
    content, and this product never writes one. */
    bool hasProcessingInstructionAfterProlog (const char* text, size_t size) noexcept
    {
        const std::string_view s (text, size);
        size_t from = s.find_first_not_of (" \t\r\n");
        if (from == std::string_view::npos)
            return false;
        if (s.compare (from, 5, "<?xml") == 0)
        {
            const auto end = s.find ("?>", from + 5);
            if (end == std::string_view::npos)
                return true;
            from = end + 2;
        }
        return s.find ("<?", from) != std::string_view::npos;
    }

    /** An element that names an attribute twice (not XML; the framework's parser
    keeps both, and readers of the element disagree on which one counts). */
    bool hasRepeatedAttribute (const juce::XmlElement& element)
    {
        const int count = element.getNumAttributes();
        for (int i = 1; i < count; ++i)
            for (int k = 0; k < i; ++k)
                if (element.getAttributeName (i) == element.getAttributeName (k))
                    return true;
        for (auto* child : element.getChildIterator())
            if (hasRepeatedAttribute (*child))
                return true;
        return false;
    }

    std::unique_ptr<juce::XmlElement> parseUtf8Text (const char* text, size_t size)
    {
        // The text ends at its first zero byte, as the framework reads it.
        if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, size)))
            size = (size_t) (zero - text);
        if (size == 0 || size > (size_t) std::numeric_limits<int>::max() || ! isWellFormedUtf8 (text, size))
            return nullptr;
        if (hasProcessingInstructionAfterProlog (text, size))
            return nullptr;
        auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) size));
        if (xml != nullptr && hasRepeatedAttribute (*xml))
            return nullptr;
        return xml;
    }
} // namespace

std::unique_ptr<juce::XmlElement> parseWrappedXml (const void* data, size_t size)
{
    if (data == nullptr || size <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != wrappedXmlMagic)
        return nullptr;
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0)
        return nullptr;
    return parseUtf8Text (bytes + 8, std::min (size - 8, length));
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, int64_t maxBytes)
{
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maxBytes)
        return nullptr;
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || block.isEmpty())
        return nullptr;
    const auto* text = static_cast<const char*> (block.getData());
    auto size = block.getSize();
    if (size >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        size -= 3;
    }
    return parseUtf8Text (text, size);
}
} // namespace heftwerk
