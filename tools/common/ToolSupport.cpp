/*
 * Turns command-line text into changes on the processor and writes pictures to disk. An assignment
 * is split into id and value, the parameter's type decides how the value is read, and only an
 * accepted value reaches the host-notifying setter. Parameters and presets that can't be found
 * share one search for similar names. The functions that return text for a change give an empty
 * string on success, while writePng returns a flag and fills its error argument.
 */
#include "common/ToolSupport.h"

#include "presets/XmlInput.h"

namespace heftwerk::tools
{
namespace
{
    // Counts the single-character insertions, deletions and replacements that turn one text into
    // the other, ignoring case. Only two rows of the table are kept: "tap" against "tape" gives 1.
    int editDistance (const juce::String& a, const juce::String& b)
    {
        const auto x = a.toLowerCase(), y = b.toLowerCase();
        std::vector<int> prev ((size_t) y.length() + 1), cur (prev.size());
        for (int j = 0; j <= y.length(); ++j)
            prev[(size_t) j] = j;
        for (int i = 1; i <= x.length(); ++i)
        {
            cur[0] = i;
            for (int j = 1; j <= y.length(); ++j)
                cur[(size_t) j] = std::min ({ prev[(size_t) j] + 1, cur[(size_t) j - 1] + 1,
                                              prev[(size_t) j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1) });
            std::swap (prev, cur);
        }
        // After the swap the last finished row is in `prev`. When the first text is empty the loop
        // never runs, and the initial row gives the length of the second.
        return prev[(size_t) y.length()];
    }

    // Accepts an optional sign, digits and at most one point, so ".5" and "-3." pass while "1e3",
    // "2,5" and "10 Hz" fail. The strict check is needed because getDoubleValue would quietly read
    // just the leading part of such text.
    bool parsePlainNumber (const juce::String& text, double& out)
    {
        const auto t = text.trim();
        if (t.isEmpty())
            return false;
        juce::String body = t.startsWithChar ('+') || t.startsWithChar ('-') ? t.substring (1) : t;
        if (body.isEmpty() || ! body.containsOnly ("0123456789.") || body.indexOfChar ('.') != body.lastIndexOfChar ('.')
            || ! body.containsAnyOf ("0123456789"))
            return false;
        out = t.getDoubleValue();
        // A very long run of digits can overflow to infinity, which is refused here.
        return std::isfinite (out);
    }
} // namespace

juce::StringArray closeNames (const juce::String& wanted, const juce::StringArray& candidates)
{
    std::vector<std::pair<int, juce::String>> scored;
    for (auto& c : candidates)
    {
        const auto base = c.fromLastOccurrenceOf ("/", false, false);
        // The better of two scores counts: full name against full name, and last path part against
        // last path part. "Tape Crunch" therefore scores 0 against "Factory/Tape Crunch" although
        // the folder is missing.
        scored.push_back ({ std::min (editDistance (wanted, c), editDistance (wanted.fromLastOccurrenceOf ("/", false, false), base)), c });
    }
    // Equal scores fall back to the name, so the suggestions come out in a repeatable order.
    std::sort (scored.begin(), scored.end(), [] (auto& a, auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
    juce::StringArray result;
    for (auto& [score, name] : scored)
        if (result.size() < 3 && score <= std::max (3, wanted.length() / 2))
            result.add (name);
    return result;
}

juce::String setFromText (QorHeftwerkAudioProcessor& p, const juce::String& id, const juce::String& text)
{
    auto* param = p.parameters.getParameter (id);
    if (param == nullptr)
    {
        auto names = closeNames (id, heftwerk::allParameterIds());
        return "unknown parameter \"" + id + "\"" + (names.isEmpty() ? juce::String() : " (did you mean " + names.joinIntoString (", ") + "?)")
            + "; --describe lists them";
    }

    const auto t = text.trim();
    const auto& range = param->getNormalisableRange();

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        // Names are tried before positions, so a choice whose name is itself a number is matched
        // by that name and not by its index.
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (t))
            {
                param->setValueNotifyingHost (param->convertTo0to1 ((float) i));
                return {};
            }
        double v = 0;
        // "2" and "2.0" both select the third choice; "1.5" and an index equal to the number of
        // choices are refused.
        if (parsePlainNumber (t, v) && v == std::floor (v) && v >= 0 && v < choice->choices.size())
        {
            param->setValueNotifyingHost (param->convertTo0to1 ((float) v));
            return {};
        }
        return "invalid value \"" + text + "\" for " + id + ": one of " + choice->choices.joinIntoString (", ")
            + " (or 0 to " + juce::String (choice->choices.size() - 1) + ")";
    }

    if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
    {
        if (t.equalsIgnoreCase ("on") || t.equalsIgnoreCase ("true") || t == "1")
            param->setValueNotifyingHost (1.0f);
        else if (t.equalsIgnoreCase ("off") || t.equalsIgnoreCase ("false") || t == "0")
            param->setValueNotifyingHost (0.0f);
        else
            return "invalid value \"" + text + "\" for " + id + ": on or off";
        return {};
    }

    const auto kind = heftwerk::filterKindOf (id);
    if (kind != heftwerk::FilterKind::none && t.equalsIgnoreCase ("off"))
    {
        // OFF has no flag of its own but is a value at the edge: 0 for a high-pass and 20001 for a
        // low-pass.
        param->setValueNotifyingHost (param->convertTo0to1 (kind == heftwerk::FilterKind::highPass ? 0.0f : 20001.0f));
        return {};
    }

    double v = 0;
    if (! parsePlainNumber (t, v))
        return "invalid value \"" + text + "\" for " + id + ": a number" + (kind != heftwerk::FilterKind::none ? " or OFF" : "");

    // Filters are held to the audible limits of 10 to 20000 and not to the parameter's own range,
    // which also has to hold the OFF value.
    const double lo = kind == heftwerk::FilterKind::none ? range.start : 10.0;
    const double hi = kind == heftwerk::FilterKind::none ? range.end : 20000.0;
    // The OFF values may be typed as numbers too: for a high-pass "0" passes, while "5" is out of
    // range.
    const bool offNumber = (kind == heftwerk::FilterKind::highPass && v == 0.0) || (kind == heftwerk::FilterKind::lowPass && v == 20001.0);
    if (! offNumber && (v < lo || v > hi))
        return "value " + t + " out of range for " + id + ": valid range " + juce::String (lo, kind == heftwerk::FilterKind::none ? 2 : 0)
            + " to " + juce::String (hi, kind == heftwerk::FilterKind::none ? 2 : 0) + (kind != heftwerk::FilterKind::none ? " Hz, or OFF" : "");
    param->setValueNotifyingHost (param->convertTo0to1 ((float) v));
    return {};
}

juce::String applyAssignment (QorHeftwerkAudioProcessor& p, const juce::String& assignment)
{
    if (! assignment.containsChar ('='))
        return "--set needs id=value, got \"" + assignment + "\"";
    // Only the first equals sign splits the text, so later ones stay in the value. The value is
    // trimmed in setFromText.
    return setFromText (p, assignment.upToFirstOccurrenceOf ("=", false, false).trim(),
                        assignment.fromFirstOccurrenceOf ("=", false, false));
}

juce::String applyPreset (QorHeftwerkAudioProcessor& p, const juce::String& presetOrPath)
{
    auto* library = p.getPresetLibrary();
    juce::File file;
    // A .qor name counts as a path if it is absolute, starts with a dot or exists in the working
    // directory. Otherwise the library resolves it.
    if (presetOrPath.endsWithIgnoreCase (".qor") && (juce::File::isAbsolutePath (presetOrPath) || presetOrPath.startsWith (".") || juce::File::getCurrentWorkingDirectory().getChildFile (presetOrPath).existsAsFile()))
        file = juce::File::getCurrentWorkingDirectory().getChildFile (presetOrPath);
    else if (library != nullptr)
        file = library->resolvePresetFile (presetOrPath);

    if (file == juce::File() || ! file.existsAsFile())
    {
        const auto names = library != nullptr ? closeNames (presetOrPath, library->listPresetIds()) : juce::StringArray();
        return "unknown preset \"" + presetOrPath + "\"" + (names.isEmpty() ? juce::String() : " (did you mean " + names.joinIntoString (", ") + "?)")
            + "; --list-presets lists them";
    }
    auto xml = heftwerk::parseXmlFile (file);
    // The root tag is checked before loading, so a file of another kind leaves the parameters as
    // they were.
    if (xml == nullptr || ! xml->hasTagName ("HeftwerkParamsV2"))
        return "not a Heftwerk preset: " + file.getFullPathName();
    library->loadPresetFile (file);
    return {};
}

juce::String describeParameters (QorHeftwerkAudioProcessor& p)
{
    juce::String out;
    out << juce::String ("id").paddedRight (' ', 13) << juce::String ("name").paddedRight (' ', 15)
        << juce::String ("range").paddedRight (' ', 30) << "default\n";
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        const auto id = ranged->getParameterID();
        juce::String range;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
            range = choice->choices.joinIntoString (" | ");
        else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
            range = "on | off";
        else if (heftwerk::filterKindOf (id) != heftwerk::FilterKind::none)
            range = "10 to 20000 Hz, or OFF";
        else
            range = juce::String (ranged->getNormalisableRange().start, 2) + " to " + juce::String (ranged->getNormalisableRange().end, 2);
        // The default goes through the parameter's own text conversion, so it reads as the
        // parameter itself would print it.
        out << id.paddedRight (' ', 13) << param->getName (100).paddedRight (' ', 15) << range.paddedRight (' ', 30)
            << param->getText (param->getDefaultValue(), 100) << "\n";
    }
    return out;
}
bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    if (! file.getParentDirectory().createDirectory())
    {
        error = "cannot create " + file.getParentDirectory().getFullPathName();
        return false;
    }
    // The picture is first written to a temporary file next to the target, so a failed write
    // leaves an existing picture untouched.
    juce::TemporaryFile temp (file);
    {
        // The stream lives in an inner scope so that it is flushed and closed before the file is
        // moved over the target.
        juce::FileOutputStream out (temp.getFile());
        juce::PNGImageFormat png;
        if (out.failedToOpen() || ! png.writeImageToStream (image, out))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }
    return true;
}

} // namespace heftwerk::tools
