// The factory songs, made at build time from the recipes: the step core's generator in the
// preset's style with a seed of its own, then the recipe's own edits.
//
//   seed=<n>          dice pattern 1 (and each chained pattern, with seed + its index)
//   scale=<name>      a scale of the table below; root=<0..11> its key
//   lengths=<n,...>   the eight lanes' loops (one number sets all eight), before the dice
//   shown=<lane,...>  the lanes shown (Notes is always shown); 5 Ratchet, 6 CC 1, 7 CC 2
//   lift=<lane>:<v>   a lane's lift, -1..1
//   rest=<s,...> tie=<s,...> ratchet=<s>:<n>,...  hand edits of pattern 1's steps
#include "OstinParameters.h"

#include "shared/seq/StepGenerator.h"
#include "shared/seq/StepSongJson.h"

#include <map>

namespace vx::ostin
{
namespace
{
// A scale as twelve weights, one for each semitone above the root. A weight of 0 leaves that note
// out of the scale.
struct NamedScale
{
    const char* name;
    float weight[12];
};

// Names are matched exactly, case included. Minor, for instance, has weights above 0 at semitones
// 0, 2, 3, 5, 7, 8 and 10.
constexpr NamedScale kScales[] = {
    { "Minor", { 3, 0, 1, 1.5f, 0, 1, 0, 2, 1, 0, 1, 0 } },
    { "Dorian", { 3, 0, 1, 1.5f, 0, 1, 0, 2, 0, 1, 1, 0 } },
    { "Phrygian", { 3, 1, 0, 1.5f, 0, 1, 0, 2, 1, 0, 1, 0 } },
    { "Harmonic Minor", { 3, 0, 1, 1.5f, 0, 1, 0, 2, 1, 0, 0, 1 } },
    { "Minor Pentatonic", { 3, 0, 0, 1.5f, 0, 1, 0, 2, 0, 0, 1, 0 } },
    { "Major", { 3, 0, 1, 0, 1.5f, 1, 0, 2, 0, 1, 0, 1 } },
    { "Mixolydian", { 3, 0, 1, 0, 1.5f, 1, 0, 2, 0, 1, 1, 0 } },
    { "Major Pentatonic", { 3, 0, 1, 0, 1.5f, 0, 0, 2, 0, 1, 0, 0 } },
};

// Empty text gives an empty array, and a token that is not a number reads as 0.
juce::Array<int> numbers (const juce::String& text)
{
    juce::Array<int> out;
    for (const auto& t : juce::StringArray::fromTokens (text, ",", ""))
        out.add (t.trim().getIntValue());
    return out;
}

// Gives the value in the parameter's own range, not 0..1: "chainEnd" reads 1 to 8. The id must
// exist in the layout, as the pointer is used unchecked.
float rawValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    return parameters.getRawParameterValue (id)->load();
}

const juce::StringArray& songSettings()
{
    static const juce::StringArray keys { "seed", "scale", "root", "lengths", "shown", "lift", "rest", "tie", "ratchet" };
    return keys;
}
} // namespace

bool isSongSetting (const juce::String& id) { return songSettings().contains (id); }

// The parameters must hold the preset's values before the call, since chain, variation, density
// and jitter are read from them. An unknown scale is the one failure: it fills error and returns
// before the style parameter or songText is touched.
bool presetSong (const juce::String& presetName, const std::vector<std::pair<juce::String, juce::String>>& settings,
                 juce::AudioProcessorValueTreeState& parameters, juce::String& songText, juce::String& error)
{
    std::map<juce::String, juce::String> with;
    // Other keys are passed over, and a key given twice keeps its last text.
    for (const auto& [key, text] : settings)
        if (isSongSetting (key))
            with[key] = text;

    seq::Song song;
    juce::String scaleName = "Minor";
    if (with.count ("scale") != 0)
    {
        const auto* found = std::find_if (std::begin (kScales), std::end (kScales), [&] (const NamedScale& s) { return with["scale"] == s.name; });
        if (found == std::end (kScales))
        {
            error = "no scale " + with["scale"];
            return false;
        }
        scaleName = found->name;
        for (int i = 0; i < 12; ++i)
        {
            song.scale.weight[i] = found->weight[i];
            // Membership follows from the weight, so the two arrays cannot disagree.
            song.scale.inScale[i] = found->weight[i] > 0.0f;
        }
    }
    if (with.count ("root") != 0)
        song.scale.root = std::clamp (with["root"].getIntValue(), 0, 11);

    if (with.count ("shown") != 0)
    {
        // The list replaces the default selection instead of adding to it; lane numbers out of
        // range are dropped.
        std::fill (std::begin (song.shown), std::end (song.shown), false);
        song.shown[seq::notesLane] = true;
        for (int lane : numbers (with["shown"]))
            if (lane >= 0 && lane < seq::kLanes)
                song.shown[lane] = true;
    }

    // The style is the category's: "Acid 2 - Air Wrench" dices in "Acid 2".
    const auto category = presetName.upToFirstOccurrenceOf (" - ", false, false);
    // A category that matches no style stays at index 0. A preset name without " - " is compared
    // whole.
    int style = 0;
    for (int i = 0; i < seq::kStyleCount; ++i)
        if (category == seq::kStyles[i].name)
            style = i;
    // The host call takes a normalised value, so the index is converted first.
    if (auto* param = parameters.getParameter ("style"))
        param->setValueNotifyingHost (param->convertTo0to1 ((float) style));

    const bool chained = rawValue (parameters, "chain") > 0.5f;
    // With chain on and chainEnd at 3, three patterns are diced and written; with chain off, only
    // the first.
    const int used = chained ? std::clamp (juce::roundToInt (rawValue (parameters, "chainEnd")), 1, seq::kPatterns) : 1;
    // Without a seed nothing is diced and lengths is not read; the patterns keep the defaults of
    // Song.
    if (with.count ("seed") != 0)
    {
        const int count = used;
        const auto lengths = numbers (with.count ("lengths") != 0 ? with["lengths"] : juce::String ("16"));
        for (int p = 0; p < count; ++p)
        {
            auto& pattern = song.patterns[p];
            pattern.clear();
            // The last number repeats for the remaining lanes: "16,12" gives lane 0 a length of 16
            // and the others 12.
            for (int lane = 0; lane < seq::kLanes; ++lane)
                pattern.lengths[lane] = std::clamp (lengths[std::min (lane, lengths.size() - 1)], 1, seq::kSteps);

            seq::GeneratorSetup setup;
            setup.style = (float) style;
            setup.variation = rawValue (parameters, "variation");
            setup.fill = rawValue (parameters, "density");
            setup.jitter = rawValue (parameters, "jitter");
            // Each pattern starts its own random sequence, so its notes do not depend on how many
            // patterns were diced before it. The sum is unsigned and wraps past 32 bits.
            seq::Random random ((std::uint32_t) with["seed"].getLargeIntValue() + (std::uint32_t) p);
            seq::Generator generator (song.scale, setup);
            // Both calls use the same random object, so their order is part of what a seed
            // produces.
            generator.pickFeel (random);
            generator.dicePattern (pattern, song.shown, random);
        }
    }

    // The edits from here on must follow the dice, which clears and refills the pattern.
    auto& first = song.patterns[0];
    if (with.count ("lift") != 0)
        for (const auto& item : juce::StringArray::fromTokens (with["lift"], ",", ""))
        {
            const int lane = item.upToFirstOccurrenceOf (":", false, false).getIntValue();
            // A lift applies to the lane in all patterns, not just the first. An item without a
            // colon has no value and sets 0.
            if (lane >= 0 && lane < seq::kLanes)
                for (int p = 0; p < seq::kPatterns; ++p)
                    song.patterns[p].lift[lane] = std::clamp (item.fromFirstOccurrenceOf (":", false, false).getFloatValue(), -1.0f, 1.0f);
        }
    // Steps count from 0. A missing key reads as empty text, so the loop does not run.
    for (int s : numbers (with["rest"]))
        if (s >= 0 && s < seq::kSteps)
            first.on[s] = false;
    // Comes after the rests, so a step listed in both ends up on.
    for (int s : numbers (with["tie"]))
        if (s >= 0 && s < seq::kSteps)
        {
            first.on[s] = true;
            first.length[s] = 1.0f;
        }
    if (with.count ("ratchet") != 0)
        for (const auto& item : juce::StringArray::fromTokens (with["ratchet"], ",", ""))
        {
            const int s = item.upToFirstOccurrenceOf (":", false, false).getIntValue();
            // The count is held to 1..4: "3:9" gives step 3 a ratchet of 4.
            if (s >= 0 && s < seq::kSteps)
                first.ratchet[s] = (std::int8_t) std::clamp (item.fromFirstOccurrenceOf (":", false, false).getIntValue(), 1, 4);
        }

    // Only the patterns the preset uses; the song reader gives the rest their defaults.
    song.harmonyMode = false;
    auto json = ostin_state::songToVar (song, scaleName);
    // The array is edited in place inside json. With two patterns used, everything from index 2 on
    // is removed.
    if (auto* patterns = json["patterns"].getArray())
        patterns->removeRange (used, patterns->size() - used);
    songText = ostin_state::oneLineJson (json);
    return true;
}
} // namespace vx::ostin
