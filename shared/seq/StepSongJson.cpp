/*
 * Converts songs, patterns and chord lanes to and from JSON, and reduces a song to a 64-bit
 * fingerprint. Reading is tolerant: each field is checked by itself and a missing or unusable one
 * falls back, mostly to the default, while the scale falls back to the current song's. songFromVar
 * fills a separate Song and assigns it only at the end. The writers leave out several fields at
 * their defaults, so the defaults on both sides must stay in step. songText and songFingerprint
 * share patternToVar, but the fingerprint covers fewer settings.
 */
#include "shared/seq/StepSongJson.h"

#include "shared/plugin/PluginState.h"
#include "shared/seq/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace vx::seq;

namespace ostin_state
{
namespace
{
    // JUCE counts arrays as objects too.
    bool isObject (const juce::var& v) { return v.getDynamicObject() != nullptr; }

    // Booleans count as numbers, so true reads as 1, while strings do not. NaN and infinity are
    // refused, which keeps them out of the clamps and integer conversions that follow this check.
    bool isNumber (const juce::var& v)
    {
        if (v.isBool() || v.isInt() || v.isInt64())
            return true;
        return v.isDouble() && std::isfinite ((double) v);
    }

    int rounded (const juce::var& v) { return integerRule ((double) v); }

    // An element that is not a number leaves its step as it was, as does an array that ends early.
    // Numbers are pulled into range, so a degree of 30 becomes 24.
    template <typename T>
    void readRounded (const juce::var& json, T (&values)[kSteps], int low, int high)
    {
        if (const auto* a = json.getArray())
            for (int s = 0; s < std::min (a->size(), kSteps); ++s)
                if (isNumber (a->getReference (s)))
                    values[s] = (T) std::clamp (rounded (a->getReference (s)), low, high);
    }

    // Unlike readRounded, this overwrites the value for every element present, whatever its type.
    // By default the number 1 counts as true; with boolOnly set, it gives false.
    void readTruth (const juce::var& json, bool* values, int count, bool boolOnly = false)
    {
        if (const auto* a = json.getArray())
            for (int s = 0; s < std::min (a->size(), count); ++s)
            {
                const auto& e = a->getReference (s);
                values[s] = boolOnly ? (e.isBool() && (bool) e) : (bool) e;
            }
    }

    juce::var bools (const bool* values, int count)
    {
        juce::Array<juce::var> out;
        for (int i = 0; i < count; ++i)
            out.add (values[i]);
        return out;
    }

    // A missing value gives false, and so does the number 1.
    bool boolOnly (const juce::var& v) { return v.isBool() && (bool) v; }

    // The fallback is returned as it is, without clamping, so the caller must pass one already in
    // range.
    float unitNumber (const juce::var& v, float fallback, float low = 0.0f, float high = 1.0f)
    {
        return isNumber (v) ? (float) std::clamp ((double) v, (double) low, (double) high) : fallback;
    }

    const auto asInt = [] (auto v) { return juce::var ((int) v); };
    const auto asUnit = [] (float v) { return juce::var (threeDecimals (v)); };

    // The pattern must hold usable values beforehand, because fields that the JSON lacks are left
    // untouched.
    void readPattern (const juce::var& json, Pattern& p)
    {
        readTruth (json["on"], p.on, kSteps);
        readRounded (json["degree"], p.degree, 0, 24);
        readRounded (json["inversion"], p.inversion, 0, 5);
        varToArray (json["velocity"], p.velocity);
        varToArray (json["length"], p.length);
        varToArray (json["chance"], p.chance);
        readRounded (json["octave"], p.octave, -2, 2);
        readRounded (json["ratchet"], p.ratchet, 1, 4);
        varToArray (json["cc1"], p.cc1);
        varToArray (json["cc2"], p.cc2);
        if (const auto* a = json["lengths"].getArray())
            for (int l = 0; l < std::min (a->size(), kLanes); ++l)
                if (isNumber (a->getReference (l)))
                    p.lengths[l] = std::clamp (rounded (a->getReference (l)), 1, kSteps);
        if (const auto* a = json["lift"].getArray())
            for (int l = 0; l < std::min (a->size(), kLanes); ++l)
                p.lift[l] = unitNumber (a->getReference (l), p.lift[l], -1.0f, 1.0f);
        readTruth (json["laneLocked"], p.laneLocked, kLanes);
        if (const auto* a = json["stepLocked"].getArray())
            for (int l = 0; l < std::min (a->size(), kLanes); ++l)
                readTruth (a->getReference (l), p.stepLocked[l], kSteps);
    }

    void readHarmony (const juce::var& json, Harmony& h)
    {
        if (const auto* a = json["root"].getArray())
            for (int s = 0; s < std::min (a->size(), kSteps); ++s)
            {
                const auto& e = a->getReference (s);
                const int r = isNumber (e) ? rounded (e) : -1;
                // A root outside 0 to 11 becomes a hold and is not clamped: clamping 12 to 11
                // would sound a chord nobody entered.
                h.root[s] = (std::uint8_t) (r >= 0 && r <= 11 ? r : 255);
            }
        readRounded (json["colour"], h.colour, 0, 7);
        readTruth (json["borrowed"], h.borrowed, kSteps, true);
        readRounded (json["voicing"], h.voicing, 0, 3);
        if (isNumber (json["length"]))
            h.length = std::clamp (rounded (json["length"]), 1, kSteps);
        h.laneLocked = boolOnly (json["laneLocked"]);
        readTruth (json["stepLocked"], h.stepLocked, kSteps);
    }

    void readScale (const juce::var& json, const Scale& previous, Scale& out)
    {
        float weight[12];
        // Starts from the previous scale, so a short weight array changes only the semitones it
        // covers. Zeroing the weights outside the scale keeps them from bringing those semitones
        // back in below.
        for (int i = 0; i < 12; ++i)
            weight[i] = previous.inScale[i] ? previous.weight[i] : 0.0f;
        // An element that is not a number gives weight 0, which takes that semitone out of the
        // scale.
        if (const auto* a = json["weight"].getArray())
            for (int i = 0; i < std::min (a->size(), 12); ++i)
                weight[i] = unitNumber (a->getReference (i), 0.0f, 0.0f, 16.0f);
        int root = 0;
        // The second step handles negative roots, since % keeps the sign in C++: -1 gives 11, and
        // 14 gives 2. Without a usable root the result is 0, not the previous scale's root.
        if (isNumber (json["root"]))
            root = ((rounded (json["root"]) % 12) + 12) % 12;

        Scale s;
        s.root = root;
        // The root has to be in the scale and needs a weight above 0, so a weightless one gets 1.
        if (weight[root] <= 0.0f)
            weight[root] = 1.0f;
        for (int i = 0; i < 12; ++i)
        {
            s.inScale[i] = i == root || weight[i] > 0.0f;
            s.weight[i] = weight[i];
        }
        // A scale with nothing but its root is refused, and the previous one stays in full,
        // including its root.
        out = s.toneCount() < 2 ? previous : s;
    }

    // The var refers to a shared object, so this edits it in place. It is meant for a freshly
    // built pattern var that nobody else holds.
    void removeLocks (juce::var& pattern)
    {
        if (auto* o = pattern.getDynamicObject())
        {
            o->removeProperty ("laneLocked");
            o->removeProperty ("stepLocked");
        }
    }
} // namespace

// Writes all 64 steps of each lane, not just the loop, so that steps hidden by a short length
// survive saving and loading.
juce::var patternToVar (const Pattern& p)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("on", bools (p.on, kSteps));
    o->setProperty ("degree", arrayToVar (p.degree, asInt));
    // Left out when every inversion is 0, which is also what a fresh Pattern holds when the reader
    // finds no such field.
    if (std::any_of (std::begin (p.inversion), std::end (p.inversion), [] (auto v) { return v != 0; }))
        o->setProperty ("inversion", arrayToVar (p.inversion, asInt));
    o->setProperty ("velocity", arrayToVar (p.velocity, asUnit));
    o->setProperty ("length", arrayToVar (p.length, asUnit));
    o->setProperty ("chance", arrayToVar (p.chance, asUnit));
    o->setProperty ("octave", arrayToVar (p.octave, asInt));
    o->setProperty ("ratchet", arrayToVar (p.ratchet, asInt));
    o->setProperty ("cc1", arrayToVar (p.cc1, asUnit));
    o->setProperty ("cc2", arrayToVar (p.cc2, asUnit));
    juce::Array<juce::var> lengths, lift, stepLocked;
    for (int l = 0; l < kLanes; ++l)
    {
        lengths.add (p.lengths[l]);
        lift.add (threeDecimals (p.lift[l]));
        stepLocked.add (bools (p.stepLocked[l], kSteps));
    }
    o->setProperty ("lengths", lengths);
    o->setProperty ("lift", lift);
    o->setProperty ("laneLocked", bools (p.laneLocked, kLanes));
    o->setProperty ("stepLocked", stepLocked);
    return o;
}

juce::var harmonyToVar (const Harmony& h)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("root", arrayToVar (h.root, asInt));
    o->setProperty ("colour", arrayToVar (h.colour, asInt));
    if (std::any_of (std::begin (h.borrowed), std::end (h.borrowed), [] (bool b) { return b; }))
        o->setProperty ("borrowed", bools (h.borrowed, kSteps));
    if (std::any_of (std::begin (h.voicing), std::end (h.voicing), [] (auto v) { return v != 0; }))
        o->setProperty ("voicing", arrayToVar (h.voicing, asInt));
    o->setProperty ("length", (int) h.length);
    o->setProperty ("laneLocked", h.laneLocked);
    o->setProperty ("stepLocked", bools (h.stepLocked, kSteps));
    return o;
}

juce::var songToVar (const Song& song, const juce::String& scaleName)
{
    auto* scale = new juce::DynamicObject();
    scale->setProperty ("name", scaleName);
    scale->setProperty ("root", (int) song.scale.root);
    juce::Array<juce::var> weight;
    // A semitone outside the scale is written as 0 whatever weight it holds, because the reader
    // decides membership from the weight alone.
    for (int i = 0; i < 12; ++i)
        weight.add (song.scale.inScale[i] ? (double) song.scale.weight[i] : 0.0);
    scale->setProperty ("weight", weight);

    const Harmony defaultLane;
    juce::Array<juce::var> patterns;
    for (int p = 0; p < kPatterns; ++p)
    {
        auto v = patternToVar (song.patterns[p]);
        // The comparison includes the locks, so a chord lane that differs from the default only by
        // a lock is still written.
        if (song.harmony[p] != defaultLane)
            v.getDynamicObject()->setProperty ("harmony", harmonyToVar (song.harmony[p]));
        patterns.add (v);
    }

    auto* o = new juce::DynamicObject();
    o->setProperty ("scale", scale);
    if (song.harmonyMode)
        o->setProperty ("harmonyMode", 1);
    if (song.harmonyCell != 1)
        o->setProperty ("harmonyCell", (int) song.harmonyCell);
    if (song.harmonyBass)
        o->setProperty ("harmonyBass", true);
    if (song.harmonyStyle != 0)
        o->setProperty ("harmonyStyle", (int) song.harmonyStyle);
    if (song.harmonyChanges != 0.5f)
        o->setProperty ("harmonyChanges", threeDecimals (song.harmonyChanges));
    if (song.harmonyColour != 0.35f)
        o->setProperty ("harmonyColour", threeDecimals (song.harmonyColour));
    o->setProperty ("shown", bools (song.shown, kLanes));
    juce::Array<juce::var> order;
    for (auto v : song.order)
        order.add ((int) v);
    o->setProperty ("order", order);
    o->setProperty ("linked", song.linked);
    o->setProperty ("chanceGate", song.chanceGate);
    o->setProperty ("patterns", patterns);
    return o;
}

// Elements that are not numbers keep the value already there, clamped to 0..1.
void varToArray (const juce::var& json, float (&values)[kSteps])
{
    if (const auto* a = json.getArray())
        for (int s = 0; s < std::min (a->size(), kSteps); ++s)
            values[s] = unitNumber (a->getReference (s), std::clamp (values[s], 0.0f, 1.0f));
}

bool songFromVar (const juce::var& json, Song& song, juce::String& scaleName)
{
    // The song and scale name are still untouched here, so a caller keeps what it had.
    if (! isObject (json))
        return false;

    Song read;
    if (const auto* patterns = json["patterns"].getArray())
        for (int i = 0; i < std::min (patterns->size(), kPatterns); ++i)
        {
            const auto& element = patterns->getReference (i);
            // An element that is not an object still takes its slot, as a cleared pattern. Slots
            // beyond the end of the array keep what the Song constructor gave them, so with no
            // patterns at all the first one sounds on every fourth step.
            Pattern p;
            if (isObject (element))
                readPattern (element, p);
            read.patterns[i] = p;
            Harmony h;
            if (isObject (element["harmony"]))
                readHarmony (element["harmony"], h);
            read.harmony[i] = h;
        }

    if (isNumber (json["harmonyMode"]))
        read.harmonyMode = rounded (json["harmonyMode"]) > 0;
    if (isNumber (json["harmonyCell"]))
        read.harmonyCell = (std::uint8_t) std::clamp (rounded (json["harmonyCell"]), 0, 2);
    read.harmonyBass = boolOnly (json["harmonyBass"]);
    if (isNumber (json["harmonyStyle"]))
    {
        const int s = rounded (json["harmonyStyle"]);
        // Maps 2 to 7 and 5 to 3, keeps 3, 6 and 7, and turns the rest, such as 1 or 9, into 0.
        // The stored style is thus one of the four values Song allows.
        read.harmonyStyle = s == 2 ? 7 : s == 5 ? 3 : (s == 3 || s == 6 || s == 7) ? s : 0;
    }
    read.harmonyChanges = unitNumber (json["harmonyChanges"], 0.5f);
    read.harmonyColour = unitNumber (json["harmonyColour"], 0.35f);

    // Needs the old scale as its fallback, so it must run before song is overwritten.
    readScale (json["scale"], song.scale, read.scale);

    readTruth (json["shown"], read.shown, kLanes);
    // The Notes lane is shown whatever the JSON says.
    read.shown[0] = true;

    // The order is taken only as a complete permutation of the 8 lanes. An array starting 3, 0, 3
    // fails at its third element, and the default order stays; a partial order could list one lane
    // twice and lose another.
    if (const auto* a = json["order"].getArray(); a != nullptr && a->size() == kLanes)
    {
        std::uint8_t order[kLanes];
        bool seen[kLanes] {};
        bool valid = true;
        for (int l = 0; l < kLanes && valid; ++l)
        {
            const auto& e = a->getReference (l);
            const int v = isNumber (e) ? rounded (e) : -1;
            valid = v >= 0 && v < kLanes && ! seen[v];
            if (valid)
            {
                seen[v] = true;
                order[l] = (std::uint8_t) v;
            }
        }
        if (valid)
            std::copy (std::begin (order), std::end (order), read.order);
    }

    read.linked = boolOnly (json["linked"]);
    if (json["chanceGate"].isBool())
        read.chanceGate = (bool) json["chanceGate"];
    else
    {
        // Without a stored flag, the gate is on only if every chance in all 8 patterns, steps
        // beyond the loops included, is exactly 0 or 1. A single 0.5 turns it off. Default chances
        // are 1, so a song without patterns comes out with the gate on, unlike a fresh Song.
        bool gate = true;
        for (const auto& p : read.patterns)
            for (float c : p.chance)
                gate = gate && (c == 0.0f || c == 1.0f);
        read.chanceGate = gate;
    }

    song = read;
    // A missing name reads as empty text and becomes "Custom".
    scaleName = json["scale"]["name"].toString().substring (0, 40);
    if (scaleName.isEmpty())
        scaleName = "Custom";
    return true;
}

// If the parsed value is not an object, song and scaleName stay as they were.
void songFromJson (const juce::String& text, Song& song, juce::String& scaleName)
{
    songFromVar (vx::plugin::parseGuardedJson (text), song, scaleName);
}

juce::String songText (const Song& song, const juce::String& scaleName)
{
    return oneLineJson (songToVar (song, scaleName));
}

// Pattern locks, the scale's name and root, the lane order, linked and chanceGate are not part of
// the text, so changing only those gives the same number. Of the shown lanes, just the two
// controller lanes count.
std::int64_t songFingerprint (const Song& song)
{
    const Harmony defaultLane;
    juce::Array<juce::var> patterns;
    for (int p = 0; p < kPatterns; ++p)
    {
        auto v = patternToVar (song.patterns[p]);
        removeLocks (v);
        if (song.harmony[p] != defaultLane)
            v.getDynamicObject()->setProperty ("harmony", harmonyToVar (song.harmony[p]));
        patterns.add (v);
    }
    juce::Array<juce::var> weight, cc;
    // Rounding to thousandths lets weights such as 1.5 and 1.50004 give the same fingerprint.
    for (int i = 0; i < 12; ++i)
        weight.add (song.scale.inScale[i] ? (double) (std::round (song.scale.weight[i] * 1000.0f) / 1000.0f) : 0.0);
    cc.add (song.shown[cc1Lane]);
    cc.add (song.shown[cc2Lane]);

    // Property names and their order are part of the hashed text, so adding, renaming or moving
    // one changes the fingerprints of existing songs.
    auto* o = new juce::DynamicObject();
    o->setProperty ("patterns", patterns);
    o->setProperty ("weight", weight);
    o->setProperty ("cc", cc);
    if (song.harmonyMode)
        o->setProperty ("harmonyMode", 1);
    if (song.harmonyCell != 1)
        o->setProperty ("harmonyCell", (int) song.harmonyCell);
    if (song.harmonyBass)
        o->setProperty ("harmonyBass", true);

    const auto text = oneLineJson (juce::var (o));
    // A running hash over the characters: "ab" gives 97 * 101 + 98 = 9895. The type is unsigned
    // because long texts overflow, and only unsigned overflow is defined to wrap.
    std::uint64_t h = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (std::uint64_t) p.getAndAdvance();
    return (std::int64_t) h;
}
} // namespace ostin_state
