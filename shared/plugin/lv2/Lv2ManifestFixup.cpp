// Mends the .ttl files JUCE's manifest helper writes, on the built bundle:
//   quillmere_subprocess_helper <bundle>/<Name>.so quillmere_lv2_fixup <bundle>
// - A parameter whose range snaps to a few uneven steps of its own is listed as an
//   enumeration of exactly those values: JUCE writes a plain linear range for it, so a host
//   would show and keep values the plug-in does not play.
// - A parameter's default is the value an instance starts with under the LV2 client (a
//   product that starts on its "Init" preset): a host keeps the values it read here and
//   sends them back, and a restored value equal to the start value is never reported to
//   it, so a layout default here would overwrite it.
// - The maintainer's mailbox gets its mailto: scheme; without it, it resolves as a file.
// - A preset with an empty label (the one program of a product without programs) is
//   dropped: selecting it does nothing, and VST3 lists no programs then either.
// Compiled into each LV2 module only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// JUCE's own limit for scale points; a parameter with more steps keeps its plain range.
constexpr int kMaxSteps = 999;
// Finer than the narrowest step of any snapping range we have (the pitch's 0.01 semitone
// steps cover about 1/1200 of the travel).
constexpr int kGrid = 240000;

/** The values a host can reach, when the range snaps to fewer than kMaxSteps of them. */
std::vector<float> steppedValues (const juce::RangedAudioParameter& p)
{
    if (p.isDiscrete() || p.isBoolean())
        return {}; // JUCE lists those itself
    const auto& range = p.getNormalisableRange();
    std::vector<float> values;
    for (int i = 0; i <= kGrid; ++i)
    {
        const float v = range.snapToLegalValue (range.convertFrom0to1 ((float) i / (float) kGrid));
        if (values.empty() || values.back() != v)
        {
            values.push_back (v);
            if ((int) values.size() > kMaxSteps)
                return {};
        }
    }
    return values.size() >= 2 ? values : std::vector<float> {};
}

/** The shortest decimal text that reads back as the same float. */
juce::String exactNumber (float v)
{
    char text[32] = {};
    for (int digits = 6; digits <= 9; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*g", digits, (double) v);
        if (std::strtof (text, nullptr) == v)
            break;
    }
    return text;
}

juce::String ttlString (const juce::String& s)
{
    return "\"" + s.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

/** JUCE's name for a parameter in dsp.ttl: its id with every character that may not stand
    in a Turtle name written as '_'. */
juce::String ttlName (const juce::String& id)
{
    juce::String name;
    for (int i = 0; i < id.length(); ++i)
    {
        const auto c = id[i];
        name << (juce::CharacterFunctions::isLetterOrDigit (c) || (c == '-' && i > 0) ? juce::String::charToString (c) : "_");
    }
    return name;
}

bool listSteps (juce::String& dsp, const juce::RangedAudioParameter& p, const std::vector<float>& values)
{
    const auto head = "plug:" + ttlName (p.getParameterID()) + "\n\ta lv2:Parameter ;";
    const int start = dsp.indexOf (head);
    if (start < 0)
        return false;
    const int end = dsp.indexOf (start, " .\n");
    if (end < 0 || dsp.substring (start, end).contains ("lv2:enumeration"))
        return false;
    juce::String points = " ;\n\tlv2:portProperty lv2:enumeration ;\n\tlv2:scalePoint ";
    for (size_t i = 0; i < values.size(); ++i)
        points << (i > 0 ? " , " : "") << "[ rdfs:label " << ttlString (p.getText (p.convertTo0to1 (values[i]), 1024))
               << " ; rdf:value " << exactNumber (values[i]) << " ]";
    dsp = dsp.substring (0, end) + points + dsp.substring (end);
    return true;
}

/** The parameter's lv2:default set to the value it has now, when that differs. */
bool defaultToStartValue (juce::String& dsp, const juce::RangedAudioParameter& p)
{
    if (std::abs (p.getValue() - p.getDefaultValue()) <= 1.0e-7f)
        return false;
    const auto head = "plug:" + ttlName (p.getParameterID()) + "\n\ta lv2:Parameter ;";
    const int start = dsp.indexOf (head);
    if (start < 0)
        return false;
    const int end = dsp.indexOf (start, " .\n");
    const juce::String key = "lv2:default ";
    const int at = dsp.indexOf (start, key);
    if (at < 0 || (end >= 0 && at > end))
        return false;
    const int valueEnd = dsp.indexOf (at, " ;");
    if (valueEnd < 0)
        return false;
    const float plain = p.convertFrom0to1 (p.getValue());
    dsp = dsp.substring (0, at + key.length()) + exactNumber (plain) + dsp.substring (valueEnd);
    return true;
}

juce::String withMailto (const juce::String& dsp)
{
    const juce::String key = "foaf:mbox <";
    const int at = dsp.indexOf (key);
    if (at < 0)
        return dsp;
    const int from = at + key.length();
    const int end = dsp.indexOf (from, ">");
    if (end < 0 || dsp.substring (from, end).contains (":"))
        return dsp;
    return dsp.substring (0, from) + "mailto:" + dsp.substring (from);
}

/** The manifest without the presets whose label is empty. Each statement there starts
    with a '<' line and ends with a line that ends in " .". */
juce::String withoutUnlabelledPresets (const juce::String& manifest)
{
    juce::StringArray lines, statement;
    lines.addLines (manifest);
    juce::StringArray kept;
    for (const auto& line : lines)
    {
        if (statement.isEmpty() && ! line.startsWith ("<"))
        {
            kept.add (line);
            continue;
        }
        statement.add (line);
        if (! line.trimEnd().endsWith (" ."))
            continue;
        const auto text = statement.joinIntoString ("\n");
        if (! (text.contains ("a pset:Preset") && text.contains ("rdfs:label \"\"")))
            kept.addArray (statement);
        statement.clear();
    }
    kept.addArray (statement);
    return kept.joinIntoString ("\n").trimEnd() + "\n";
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) int quillmere_lv2_fixup (int argc, const char* const* argv)
{
    if (argc < 1)
        return 1;
    const juce::File bundle (juce::String::fromUTF8 (argv[0]));
    const auto dspFile = bundle.getChildFile ("dsp.ttl");
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    if (! dspFile.existsAsFile() || ! manifestFile.existsAsFile())
    {
        std::fprintf (stderr, "quillmere_lv2_fixup: no dsp.ttl or manifest.ttl in %s\n", argv[0]);
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    if (processor == nullptr)
        return 1;

    auto dsp = dspFile.loadFileAsString();
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            defaultToStartValue (dsp, *ranged);
            if (const auto values = steppedValues (*ranged); ! values.empty())
                listSteps (dsp, *ranged, values);
        }
    dsp = withMailto (dsp);

    const bool written = dspFile.replaceWithText (dsp)
                         && manifestFile.replaceWithText (withoutUnlabelledPresets (manifestFile.loadFileAsString()));
    if (! written)
        std::fprintf (stderr, "quillmere_lv2_fixup: cannot write the .ttl files in %s\n", argv[0]);
    return written ? 0 : 1;
}
