#include "shared/seq/DrumSongJson.h"

#include "shared/plugin/PluginState.h"
#include "shared/seq/JsonText.h"

#include <algorithm>
#include <cmath>

using namespace vx::seq::drums;
using vx::seq::integerRule;
using vx::seq::threeDecimals;

namespace tambrel_state
{
namespace
{
    // Strings never count, even one that spells a number; a boolean counts as 1 or 0.
    bool isFiniteNumber (const juce::var& v)
    {
        if (v.isBool() || v.isInt() || v.isInt64())
            return true;
        return v.isDouble() && std::isfinite ((double) v);
    }

    // Every reader clamps in double before converting to single precision: a finite 1e300
    // would overflow the conversion, and every value inside the bounds converts as before.
    bool flag (const juce::var& v) { return isFiniteNumber (v) && (float) std::clamp ((double) v, -1.0, 2.0) > 0.5f; }

    int integer (const juce::var& v, int fallback, int low, int high)
    {
        return isFiniteNumber (v) ? std::clamp (integerRule ((double) v), low, high) : fallback;
    }

    float unit (const juce::var& v, float fallback, float low, float high)
    {
        return isFiniteNumber (v) ? (float) std::clamp ((double) v, (double) low, (double) high) : fallback;
    }

    float nudge (const juce::var& v)
    {
        if (! isFiniteNumber (v))
            return 0.0f;
        const float f = (float) std::clamp ((double) v, -1.0, 1.0);
        if (f < -kMaxNudge)
            return -kMaxNudge;
        return std::round (std::min (f, kMaxNudge) * 1000.0f) / 1000.0f;
    }

    template <typename Read>
    void readArray (const juce::var& json, int count, Read read)
    {
        if (const auto* a = json.getArray())
            for (int i = 0; i < std::min (a->size(), count); ++i)
                read (i, a->getReference (i));
    }

    bool isObject (const juce::var& v) { return v.getDynamicObject() != nullptr && ! v.isArray(); }

    void readRow (const juce::var& json, Row& row)
    {
        const auto& length = json["length"];
        if (isFiniteNumber (length))
        {
            const int n = integerRule ((double) length);
            row.length = n < 2 ? 1 : std::min (n, kStepsPerRow);
        }
        readArray (json["on"], kStepsPerRow, [&] (int s, const juce::var& e) { row.on[s] = flag (e); });
        readArray (json["velocity"], kStepsPerRow, [&] (int s, const juce::var& e) { row.velocity[s] = unit (e, 0.75f, 0.0f, 1.0f); });
        readArray (json["chance"], kStepsPerRow, [&] (int s, const juce::var& e) { row.chance[s] = unit (e, 1.0f, 0.0f, 1.0f); });
        readArray (json["ratchet"], kStepsPerRow, [&] (int s, const juce::var& e) { row.ratchet[s] = (std::uint8_t) integer (e, 1, 1, 4); });
        row.locked = flag (json["locked"]);
        readArray (json["stepLocked"], kStepsPerRow, [&] (int s, const juce::var& e) { row.stepLocked[s] = flag (e); });
        readArray (json["laneLocked"], 4, [&] (int l, const juce::var& e) { row.laneLocked[l] = flag (e); });
        readArray (json["nudge"], kStepsPerRow, [&] (int s, const juce::var& e) { row.nudge[s] = nudge (e); });
        readArray (json["lift"], 4, [&] (int l, const juce::var& e) { row.lift[l] = unit (e, 0.0f, -1.0f, 1.0f); });
    }

    bool velocityDeparts (float v) { return ! (std::abs (v - 0.75f) <= 0.0001f); }
    bool nudgeDeparts (float v) { return ! (v == 0.0f); } // a NaN departs too

    bool stepCarries (const Row& row, int s)
    {
        return row.on[s] || velocityDeparts (row.velocity[s]) || row.chance[s] < 1.0f || row.ratchet[s] != 1
               || nudgeDeparts (row.nudge[s]) || row.stepLocked[s];
    }

    bool isDefaultRow (const Row& row)
    {
        if (row.length != 16 || row.locked)
            return false;
        for (int l = 0; l < 4; ++l)
            if (! (row.lift[l] == 0.0f) || row.laneLocked[l])
                return false;
        for (int s = 0; s < kStepsPerRow; ++s)
            if (row.on[s] || ! (row.velocity[s] == 0.75f) || ! (row.chance[s] == 1.0f) || row.ratchet[s] != 1
                || ! (row.nudge[s] == 0.0f) || row.stepLocked[s])
                return false;
        return true;
    }

    int loopLength (const Row& row) { return std::clamp ((int) row.length, 1, kStepsPerRow); }

    juce::var rowToVar (const Row& row)
    {
        const int length = loopLength (row);
        int n = length;
        for (int s = kStepsPerRow - 1; s >= length; --s)
            if (stepCarries (row, s))
            {
                n = s + 1;
                break;
            }

        juce::Array<juce::var> on, velocity, chance, ratchet, nudges, stepLocked;
        for (auto* a : { &on, &velocity, &chance, &ratchet, &nudges, &stepLocked })
            a->ensureStorageAllocated (n);
        bool anyVelocity = false, anyChance = false, anyRatchet = false, anyNudge = false, anyLock = false;
        for (int s = 0; s < n; ++s)
        {
            on.add (row.on[s] ? 1 : 0);
            velocity.add (threeDecimals (row.velocity[s]));
            chance.add (threeDecimals (row.chance[s]));
            ratchet.add ((int) row.ratchet[s]);
            nudges.add (threeDecimals (row.nudge[s]));
            stepLocked.add (row.stepLocked[s] ? 1 : 0);
            anyVelocity = anyVelocity || velocityDeparts (row.velocity[s]);
            anyChance = anyChance || row.chance[s] < 1.0f;
            anyRatchet = anyRatchet || row.ratchet[s] != 1;
            anyNudge = anyNudge || nudgeDeparts (row.nudge[s]);
            anyLock = anyLock || row.stepLocked[s];
        }

        auto* o = new juce::DynamicObject();
        o->setProperty ("length", length);
        o->setProperty ("on", on);
        if (anyVelocity)
            o->setProperty ("velocity", velocity);
        if (anyChance)
            o->setProperty ("chance", chance);
        if (anyRatchet)
            o->setProperty ("ratchet", ratchet);
        if (anyNudge)
            o->setProperty ("nudge", nudges);
        if (anyLock)
            o->setProperty ("stepLocked", stepLocked);
        if (row.locked)
            o->setProperty ("locked", true);
        if (std::any_of (std::begin (row.laneLocked), std::end (row.laneLocked), [] (bool b) { return b; }))
        {
            juce::Array<juce::var> lanes;
            for (bool b : row.laneLocked)
                lanes.add (b ? 1 : 0);
            o->setProperty ("laneLocked", lanes);
        }
        if (std::any_of (std::begin (row.lift), std::end (row.lift), nudgeDeparts))
        {
            juce::Array<juce::var> lift;
            for (float v : row.lift)
                lift.add (threeDecimals (v));
            o->setProperty ("lift", lift);
        }
        return o;
    }

    bool isIdentity (const std::uint8_t (&values)[kRowsPerPattern])
    {
        for (int i = 0; i < kRowsPerPattern; ++i)
            if (values[i] != i)
                return false;
        return true;
    }

    template <typename T>
    juce::var eight (const T (&values)[kRowsPerPattern])
    {
        juce::Array<juce::var> out;
        for (const auto& v : values)
        {
            if constexpr (std::is_same_v<T, bool>)
                out.add (v);
            else
                out.add ((int) v);
        }
        return out;
    }
} // namespace

juce::var patternToVar (const DrumPattern& pattern)
{
    bool played = false;
    for (const auto& row : pattern.rows)
        for (int s = 0; s < loopLength (row) && ! played; ++s)
            played = row.on[s];
    if (! played && std::all_of (std::begin (pattern.rows), std::end (pattern.rows), isDefaultRow))
        return {};

    juce::Array<juce::var> rows;
    for (const auto& row : pattern.rows)
        rows.add (rowToVar (row));
    auto* o = new juce::DynamicObject();
    o->setProperty ("rows", rows);
    return o;
}

juce::var songToVar (const DrumSong& song)
{
    juce::Array<juce::var> patterns;
    for (const auto& p : song.patterns)
        patterns.add (patternToVar (p));

    auto* o = new juce::DynamicObject();
    o->setProperty ("kit", (int) song.kit);
    if (song.linked)
        o->setProperty ("linked", true);
    o->setProperty ("notes", eight (song.notes));
    o->setProperty ("muted", eight (song.muted));
    if (std::any_of (std::begin (song.soloed), std::end (song.soloed), [] (bool b) { return b; }))
        o->setProperty ("soloed", eight (song.soloed));
    if (! isIdentity (song.order))
        o->setProperty ("order", eight (song.order));
    if (! isIdentity (song.part))
        o->setProperty ("part", eight (song.part));
    o->setProperty ("patterns", patterns);
    return o;
}

void readPermutation (const juce::var& json, std::uint8_t (&values)[kRowsPerPattern])
{
    const auto* a = json.getArray();
    if (a == nullptr || a->size() != kRowsPerPattern)
        return;
    std::uint8_t read[kRowsPerPattern];
    bool seen[kRowsPerPattern] {};
    for (int i = 0; i < kRowsPerPattern; ++i)
    {
        const auto& e = a->getReference (i);
        if (! isFiniteNumber (e))
            return;
        const int v = integerRule ((double) e);
        if (v < 0 || v >= kRowsPerPattern || seen[v])
            return;
        seen[v] = true;
        read[i] = (std::uint8_t) v;
    }
    std::copy (std::begin (read), std::end (read), values);
}

bool songFromVar (const juce::var& json, DrumSong& song)
{
    if (! isObject (json))
        return false;

    DrumSong read;
    read.kit = integer (json["kit"], 0, 0, kCustomKit);
    readPermutation (json["part"], read.part);
    const bool deviceKit = read.kit < kCustomKit;
    if (deviceKit)
        for (int i = 0; i < kRowsPerPattern; ++i)
            read.notes[i] = kKits[read.kit].notes[read.part[i]];
    readArray (json["notes"], kRowsPerPattern, [&] (int i, const juce::var& e) {
        read.notes[i] = (std::uint8_t) integer (e, read.notes[i], 0, 127);
    });
    if (deviceKit)
        for (int i = 0; i < kRowsPerPattern; ++i)
            if (read.notes[i] != kKits[read.kit].notes[read.part[i]])
                read.kit = kCustomKit;

    read.linked = flag (json["linked"]);
    readArray (json["muted"], kRowsPerPattern, [&] (int i, const juce::var& e) { read.muted[i] = flag (e); });
    readArray (json["soloed"], kRowsPerPattern, [&] (int i, const juce::var& e) { read.soloed[i] = flag (e); });
    readPermutation (json["order"], read.order);

    readArray (json["patterns"], kPatternsPerSong, [&] (int p, const juce::var& entry) {
        readArray (entry["rows"], kRowsPerPattern, [&] (int r, const juce::var& row) {
            if (isObject (row))
                readRow (row, read.patterns[p].rows[r]);
        });
    });

    song = read;
    return true;
}

std::int64_t songFingerprint (const DrumSong& song)
{
    juce::Array<juce::var> patterns;
    for (const auto& p : song.patterns)
    {
        DrumPattern unlocked = p;
        for (auto& row : unlocked.rows)
        {
            row.locked = false;
            std::fill (std::begin (row.stepLocked), std::end (row.stepLocked), false);
            std::fill (std::begin (row.laneLocked), std::end (row.laneLocked), false);
        }
        patterns.add (patternToVar (unlocked));
    }

    const auto text = vx::seq::oneLineJson (patterns);
    std::uint64_t h = 0;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
        h = h * 101u + (std::uint64_t) c.getAndAdvance();
    return (std::int64_t) h;
}

juce::String songText (const DrumSong& song)
{
    return vx::seq::oneLineJson (songToVar (song));
}

bool songFromJson (const juce::String& text, DrumSong& song)
{
    return songFromVar (vx::plugin::parseGuardedJson (text), song);
}
} // namespace tambrel_state
