/*
 * Converts drum songs to and from one-line JSON text. Reading goes through one set of templates
 * that accept either the flat reader's values or a VarValue over a parsed tree; readSong fills a
 * fresh default song and assigns it to the caller's at the very end. Writing appends straight to a
 * string and leaves out much of what equals the defaults, so the writer's idea of a default has to
 * match Row's and DrumSong's initial values. songFingerprint hashes the same pattern text with the
 * locks taken out.
 */
#include "shared/seq/DrumSongJson.h"

#include "shared/plugin/PluginState.h"
#include "shared/seq/FlatJson.h"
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
    /** The reader's view of a parsed var tree; FlatJson::Value reads the same way. */
    class VarValue
    {
    public:
        explicit VarValue (const juce::var& value) : v (value) {}

        // JUCE's arrays are no DynamicObjects.
        bool isObject() const { return v.getDynamicObject() != nullptr; }
        bool isArray() const { return v.isArray(); }
        /** Strings never count, even one that spells a number; a boolean counts as 1 or 0. */
        bool isFiniteNumber() const { return v.isBool() || v.isInt() || v.isInt64() || (v.isDouble() && std::isfinite ((double) v)); }
        double number() const { return (double) v; }
        // A missing or non-array value has size 0, so readArray takes nothing from it and the
        // defaults stay.
        int size() const { return v.isArray() ? v.getArray()->size() : 0; }
        // Does no bounds check: callers stay below size().
        VarValue operator[] (int i) const { return VarValue (v.getArray()->getReference (i)); }
        VarValue operator[] (const char* key) const { return VarValue (v[key]); }

    private:
        // A reference, not a copy: the parsed tree must outlive every view into it.
        const juce::var& v;
    };

    // Every reader clamps in double before converting to single precision: a finite 1e300
    // would overflow the conversion, and every value inside the bounds converts as before.
    template <typename V>
    bool flag (const V& v)
    {
        // The bounds only need to enclose the 0.5 threshold: 1 and 0.6 read as true, 0.5 and
        // non-numbers as false.
        return v.isFiniteNumber() && (float) std::clamp (v.number(), -1.0, 2.0) > 0.5f;
    }

    // The fallback is for values that are not finite numbers; a number out of range is clamped
    // instead, so a ratchet of 9 reads as 4 and a missing kit as 0.
    template <typename V>
    int integer (const V& v, int fallback, int low, int high)
    {
        return v.isFiniteNumber() ? std::clamp (integerRule (v.number()), low, high) : fallback;
    }

    template <typename V>
    float unit (const V& v, float fallback, float low, float high)
    {
        return v.isFiniteNumber() ? (float) std::clamp (v.number(), (double) low, (double) high) : fallback;
    }

    template <typename V>
    float nudge (const V& v)
    {
        if (! v.isFiniteNumber())
            return 0.0f;
        // Clamped to a range wider than kMaxNudge first, which leaves the real limits to the lines
        // below: -0.7 becomes -0.5, and 0.12345 is rounded to 0.123.
        const float f = (float) std::clamp (v.number(), -1.0, 1.0);
        if (f < -kMaxNudge)
            return -kMaxNudge;
        return std::round (std::min (f, kMaxNudge) * 1000.0f) / 1000.0f;
    }

    // Takes at most count entries and ignores the rest. A shorter array leaves the later elements
    // as they were: three entries in "on" set steps 0 to 2 only.
    template <typename V, typename Read>
    void readArray (const V& json, int count, Read read)
    {
        for (int i = 0; i < std::min (json.size(), count); ++i)
            read (i, json[i]);
    }

    // Expects a freshly constructed row, because absent arrays and an unreadable length leave
    // their fields alone. A missing "locked" reads as false.
    template <typename V>
    void readRow (const V& json, Row& row)
    {
        const auto length = json["length"];
        if (length.isFiniteNumber())
        {
            const int n = integerRule (length.number());
            // 0 and negative lengths become 1, and 100 becomes 64, so a row read here always has a
            // loop of 1..64 steps.
            row.length = n < 2 ? 1 : std::min (n, kStepsPerRow);
        }
        readArray (json["on"], kStepsPerRow, [&] (int s, const V& e) { row.on[s] = flag (e); });
        readArray (json["velocity"], kStepsPerRow, [&] (int s, const V& e) { row.velocity[s] = unit (e, 0.75f, 0.0f, 1.0f); });
        readArray (json["chance"], kStepsPerRow, [&] (int s, const V& e) { row.chance[s] = unit (e, 1.0f, 0.0f, 1.0f); });
        readArray (json["ratchet"], kStepsPerRow, [&] (int s, const V& e) { row.ratchet[s] = (std::uint8_t) integer (e, 1, 1, 4); });
        row.locked = flag (json["locked"]);
        readArray (json["stepLocked"], kStepsPerRow, [&] (int s, const V& e) { row.stepLocked[s] = flag (e); });
        readArray (json["laneLocked"], 4, [&] (int l, const V& e) { row.laneLocked[l] = flag (e); });
        readArray (json["nudge"], kStepsPerRow, [&] (int s, const V& e) { row.nudge[s] = nudge (e); });
        readArray (json["lift"], 4, [&] (int l, const V& e) { row.lift[l] = unit (e, 0.0f, -1.0f, 1.0f); });
    }

    // All or nothing: the list is gathered in a local array and copied once all eight entries have
    // passed. A wrong size, a non-number, a value outside 0..7 or a duplicate leaves values as
    // they were.
    template <typename V>
    void permutation (const V& json, std::uint8_t (&values)[kRowsPerPattern])
    {
        if (! json.isArray() || json.size() != kRowsPerPattern)
            return;
        std::uint8_t read[kRowsPerPattern];
        bool seen[kRowsPerPattern] {};
        for (int i = 0; i < kRowsPerPattern; ++i)
        {
            const auto e = json[i];
            if (! e.isFiniteNumber())
                return;
            const int v = integerRule (e.number());
            if (v < 0 || v >= kRowsPerPattern || seen[v])
                return;
            seen[v] = true;
            read[i] = (std::uint8_t) v;
        }
        std::copy (std::begin (read), std::end (read), values);
    }

    template <typename V>
    bool readSong (const V& json, DrumSong& song)
    {
        if (! json.isObject())
            return false;

        // Edits go to this copy, so a text that is not an object leaves the caller's song
        // untouched.
        DrumSong read;
        read.kit = integer (json["kit"], 0, 0, kCustomKit);
        // Must be read before the notes are filled, since the kit tables are by voice and part
        // maps each row to its voice.
        permutation (json["part"], read.part);
        const bool deviceKit = read.kit < kCustomKit;
        if (deviceKit)
            for (int i = 0; i < kRowsPerPattern; ++i)
                read.notes[i] = kKits[read.kit].notes[read.part[i]];
        // An entry that is no number keeps the note already there, from the kit or, for custom
        // notes, from DrumSong's defaults.
        readArray (json["notes"], kRowsPerPattern, [&] (int i, const V& e) {
            read.notes[i] = (std::uint8_t) integer (e, read.notes[i], 0, 127);
        });
        if (deviceKit)
        {
            // Bound before the loop, so setting read.kit to custom does not change the table being
            // compared. One differing note is enough: kit 1 in identity order with 40 on row 0
            // instead of 36 becomes kit 7.
            const auto& kit = kKits[read.kit];
            for (int i = 0; i < kRowsPerPattern; ++i)
                if (read.notes[i] != kit.notes[read.part[i]])
                    read.kit = kCustomKit;
        }

        read.linked = flag (json["linked"]);
        readArray (json["muted"], kRowsPerPattern, [&] (int i, const V& e) { read.muted[i] = flag (e); });
        readArray (json["soloed"], kRowsPerPattern, [&] (int i, const V& e) { read.soloed[i] = flag (e); });
        permutation (json["order"], read.order);

        // A null pattern has no rows to read and so stays the default, which is what appendPattern
        // relies on.
        readArray (json["patterns"], kPatternsPerSong, [&] (int p, const V& entry) {
            readArray (entry["rows"], kRowsPerPattern, [&] (int r, const V& row) {
                if (row.isObject())
                    readRow (row, read.patterns[p].rows[r]);
            });
        });

        song = read;
        return true;
    }

    // The tolerance is finer than the three decimals written. The negated test makes a NaN depart.
    // The 0.75 must agree with Row's constructor and with the fallback in readRow.
    bool velocityDeparts (float v) { return ! (std::abs (v - 0.75f) <= 0.0001f); }
    bool nudgeDeparts (float v) { return ! (v == 0.0f); } // a NaN departs too

    // Tells whether a step beyond the loop holds anything that would be lost if the lists stopped
    // short of it.
    bool stepCarries (const Row& row, int s)
    {
        return row.on[s] || velocityDeparts (row.velocity[s]) || row.chance[s] < 1.0f || row.ratchet[s] != 1
               || nudgeDeparts (row.nudge[s]) || row.stepLocked[s];
    }

    // Compares exactly and over all 64 steps, unlike velocityDeparts with its tolerance: a
    // velocity of 0.75005 is enough to have the pattern written out, and so is a step hidden
    // beyond the loop.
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

    // Bounds a length that did not come through readRow, so the writer's loops stay inside the
    // step arrays.
    int loopLength (const Row& row) { return std::clamp ((int) row.length, 1, kStepsPerRow); }

    // The texts are written straight, as oneLineJson would write the var tree: the song text
    // is made at every undo push, publish and reply, the fingerprint at every song change.
    void key (std::string& out, const char* name, bool first = false)
    {
        // The separator belongs to the following key, so optional keys can be left out without a
        // stray comma. Names are written unescaped and must be plain literals.
        if (! first)
            out.append (", ", 2);
        out += '"';
        out += name;
        out.append ("\": ", 3);
    }

    template <typename Write>
    void list (std::string& out, int count, Write write)
    {
        out += '[';
        for (int i = 0; i < count; ++i)
        {
            if (i > 0)
                out.append (", ", 2);
            write (i);
        }
        out += ']';
    }

    void boolean (std::string& out, bool b)
    {
        if (b)
            out.append ("true", 4);
        else
            out.append ("false", 5);
    }

    void threeDecimal (std::string& out, float v) { vx::seq::appendThreeDecimals (out, v); }
    void integer (std::string& out, int v) { vx::seq::appendJsonInt (out, v); }

    void appendRow (std::string& out, const Row& row)
    {
        const int length = loopLength (row);
        // Finds how many steps to write, searching from the last one down. With length 16 and step
        // 20 switched on, n is 21, so steps 16 to 20 are written too and return when the row is
        // lengthened.
        int n = length;
        for (int s = kStepsPerRow - 1; s >= length; --s)
            if (stepCarries (row, s))
            {
                n = s + 1;
                break;
            }

        // Each optional list is written whole or not at all, because the reader goes by position.
        // When it is left out, the reader's fresh row supplies the defaults.
        bool anyVelocity = false, anyChance = false, anyRatchet = false, anyNudge = false, anyLock = false;
        for (int s = 0; s < n; ++s)
        {
            anyVelocity = anyVelocity || velocityDeparts (row.velocity[s]);
            anyChance = anyChance || row.chance[s] < 1.0f;
            anyRatchet = anyRatchet || row.ratchet[s] != 1;
            anyNudge = anyNudge || nudgeDeparts (row.nudge[s]);
            anyLock = anyLock || row.stepLocked[s];
        }

        out += '{';
        key (out, "length", true);
        integer (out, length);
        key (out, "on");
        // Step flags go out as 1 and 0 to keep the long lists short; flag() reads them back.
        list (out, n, [&] (int s) { out += row.on[s] ? '1' : '0'; });
        if (anyVelocity)
        {
            key (out, "velocity");
            list (out, n, [&] (int s) { threeDecimal (out, row.velocity[s]); });
        }
        if (anyChance)
        {
            key (out, "chance");
            list (out, n, [&] (int s) { threeDecimal (out, row.chance[s]); });
        }
        if (anyRatchet)
        {
            key (out, "ratchet");
            list (out, n, [&] (int s) { integer (out, (int) row.ratchet[s]); });
        }
        if (anyNudge)
        {
            key (out, "nudge");
            list (out, n, [&] (int s) { threeDecimal (out, row.nudge[s]); });
        }
        if (anyLock)
        {
            key (out, "stepLocked");
            list (out, n, [&] (int s) { out += row.stepLocked[s] ? '1' : '0'; });
        }
        if (row.locked)
        {
            key (out, "locked");
            out.append ("true", 4);
        }
        if (std::any_of (std::begin (row.laneLocked), std::end (row.laneLocked), [] (bool b) { return b; }))
        {
            key (out, "laneLocked");
            list (out, 4, [&] (int l) { out += row.laneLocked[l] ? '1' : '0'; });
        }
        // Lifts share the nudge test since both default to exactly 0.
        if (std::any_of (std::begin (row.lift), std::end (row.lift), nudgeDeparts))
        {
            key (out, "lift");
            list (out, 4, [&] (int l) { threeDecimal (out, row.lift[l]); });
        }
        out += '}';
    }

    bool isDefaultPattern (const DrumPattern& pattern)
    {
        // A quick way out that does not alter the answer: a step switched on inside a loop already
        // rules out a default row, so a pattern in use seldom needs the full comparison below.
        for (const auto& row : pattern.rows)
            for (int s = 0; s < loopLength (row); ++s)
                if (row.on[s])
                    return false;
        return std::all_of (std::begin (pattern.rows), std::end (pattern.rows), isDefaultRow);
    }

    void appendPattern (std::string& out, const DrumPattern& pattern)
    {
        if (isDefaultPattern (pattern))
        {
            out.append ("null", 4);
            return;
        }
        // The count must match the literal without its terminating zero: brace, quote, four
        // letters, quote, colon and space make 9.
        out.append ("{\"rows\": ", 9);
        list (out, kRowsPerPattern, [&] (int r) { appendRow (out, pattern.rows[r]); });
        out += '}';
    }

    // An identity list is left out of the text, as DrumSong starts with identity order and part.
    bool isIdentity (const std::uint8_t (&values)[kRowsPerPattern])
    {
        for (int i = 0; i < kRowsPerPattern; ++i)
            if (values[i] != i)
                return false;
        return true;
    }

    // Song-level flags are written as true and false, unlike the 1 and 0 of the row lists; flag()
    // accepts both forms.
    template <typename T>
    void eight (std::string& out, const T (&values)[kRowsPerPattern])
    {
        list (out, kRowsPerPattern, [&] (int i) {
            if constexpr (std::is_same_v<T, bool>)
                boolean (out, values[i]);
            else
                integer (out, (int) values[i]);
        });
    }

    juce::String toString (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }
} // namespace

// Goes through the text, so the tree has the same three-decimal values and the same omissions. A
// default pattern gives an empty var.
juce::var patternToVar (const DrumPattern& pattern)
{
    std::string text;
    appendPattern (text, pattern);
    return juce::JSON::parse (toString (text));
}

juce::var songToVar (const DrumSong& song)
{
    return juce::JSON::parse (songText (song));
}

void readPermutation (const juce::var& json, std::uint8_t (&values)[kRowsPerPattern])
{
    permutation (VarValue (json), values);
}

bool songFromVar (const juce::var& json, DrumSong& song)
{
    return readSong (VarValue (json), song);
}

// Covers the patterns only: kit, notes, mutes, solos, order, part and locks do not change it. It
// depends on the exact pattern text, so any change to spacing, number format or omission rules in
// the writer changes the fingerprints.
std::int64_t songFingerprint (const DrumSong& song)
{
    std::string text;
    text.reserve (1 << 17);
    list (text, kPatternsPerSong, [&] (int p) {
        // Locks are cleared on a copy before writing. Otherwise a locked step beyond the loop
        // would lengthen the row's lists, and a lock alone would keep an empty pattern from being
        // written as null.
        DrumPattern unlocked = song.patterns[p];
        for (auto& row : unlocked.rows)
        {
            row.locked = false;
            std::fill (std::begin (row.stepLocked), std::end (row.stepLocked), false);
            std::fill (std::begin (row.laneLocked), std::end (row.laneLocked), false);
        }
        appendPattern (text, unlocked);
    });
    // The code points of an ASCII text are its bytes.
    std::uint64_t h = 0;
    // Unsigned arithmetic, so overflow wraps modulo 2^64 by definition. A text starting with "[n"
    // goes from 91 to 91 * 101 + 110 = 9301.
    for (const char c : text)
        h = h * 101u + (std::uint64_t) (unsigned char) c;
    return (std::int64_t) h;
}

// kit, notes, muted and patterns are always present; the other keys appear only when they differ
// from a new song, and readSong restores the defaults for those left out.
juce::String songText (const DrumSong& song)
{
    std::string out;
    // Reserves 131072 bytes up front, so the many small appends seldom have to regrow the buffer.
    out.reserve (1 << 17);
    out += '{';
    key (out, "kit", true);
    integer (out, (int) song.kit);
    if (song.linked)
    {
        key (out, "linked");
        out.append ("true", 4);
    }
    key (out, "notes");
    eight (out, song.notes);
    key (out, "muted");
    eight (out, song.muted);
    if (std::any_of (std::begin (song.soloed), std::end (song.soloed), [] (bool b) { return b; }))
    {
        key (out, "soloed");
        eight (out, song.soloed);
    }
    if (! isIdentity (song.order))
    {
        key (out, "order");
        eight (out, song.order);
    }
    if (! isIdentity (song.part))
    {
        key (out, "part");
        eight (out, song.part);
    }
    key (out, "patterns");
    list (out, kPatternsPerSong, [&] (int p) { appendPattern (out, song.patterns[p]); });
    out += '}';
    return toString (out);
}

// Returns false, with song unchanged, when the text does not yield an object. The caller supplies
// the reader so that it can be kept between calls, as DrumSongActions does for undo and redo.
bool songFromJson (const juce::String& text, DrumSong& song, vx::seq::FlatJson& reader)
{
    // Our own texts (undo, state, presets) take the flat reader, which keeps the same size and
    // nesting bounds; anything it refuses, the framework's parser behind the guards.
    if (reader.parseObject (text))
        return readSong (reader.root(), song);
    return songFromVar (vx::plugin::parseGuardedJson (text), song);
}

bool songFromJson (const juce::String& text, DrumSong& song)
{
    // A reader for this one call; callers that read often should pass their own to the overload
    // above.
    vx::seq::FlatJson reader;
    return songFromJson (text, song, reader);
}
} // namespace tambrel_state
