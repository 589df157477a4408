/*
 * Tests the song's JSON form in both directions, and the fingerprint taken from its patterns. The
 * writer leaves out what equals the default, while the reader takes each usable value, clamps or
 * rounds it and falls back to the default for the rest. A text can be read by FlatJson or by the
 * framework's parser, and expectSameReads demands the same song and the same verdict from both
 * routes, so the tables and the random songs test the two together. randomSong builds songs that
 * obey the reader's own rules, because others would be corrected on the way in and not come back
 * equal.
 */
#include "shared/plugin/PluginState.h"
#include "shared/seq/DrumSongJson.h"
#include "shared/seq/FlatJson.h"
#include "tests/seq/DrumTestPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

namespace vx::seq::drums
{
namespace
{
    using testing::samePattern;

    // Parses without the guards that expectSameReads applies, so a case is first checked on the
    // framework's reading alone.
    juce::var parsed (const juce::String& json) { return juce::JSON::parse (json); }

    /** Every field bit for bit. */
    bool sameSong (const DrumSong& a, const DrumSong& b)
    {
        for (int p = 0; p < kPatternsPerSong; ++p)
            if (! samePattern (a.patterns[p], b.patterns[p]))
                return false;
        return std::equal (std::begin (a.notes), std::end (a.notes), b.notes) && std::equal (std::begin (a.muted), std::end (a.muted), b.muted)
               && std::equal (std::begin (a.soloed), std::end (a.soloed), b.soloed) && a.kit == b.kit && a.linked == b.linked
               && std::equal (std::begin (a.order), std::end (a.order), b.order) && std::equal (std::begin (a.part), std::end (a.part), b.part);
    }

    /** The text read both ways: the flat reader (when it takes the text) and the framework's. */
    void expectSameReads (const juce::String& text, bool flatTakesIt)
    {
        // Cut to 200 characters because the text of a random song is long.
        SCOPED_TRACE (text.substring (0, 200));
        DrumSong viaFramework, viaText;
        const bool read = tambrel_state::songFromVar (vx::plugin::parseGuardedJson (text), viaFramework);
        EXPECT_EQ (tambrel_state::songFromJson (text, viaText), read);
        // Holds for refused texts too: both songs then have to be left at their defaults.
        EXPECT_TRUE (sameSong (viaText, viaFramework));
        vx::seq::FlatJson flat;
        // Pins which route is taken. Without it, a flat reader that refused everything would pass
        // unnoticed, since songFromJson would still agree through the framework.
        EXPECT_EQ (flat.parseObject (text), flatTakesIt);
    }

    // Gives "[0, 0, 0]" for 3. The space after the comma matters, as the result is compared with
    // the writer's text character by character.
    juce::String zeros (int n)
    {
        juce::StringArray z;
        for (int i = 0; i < n; ++i)
            z.add ("0");
        return "[" + z.joinIntoString (", ") + "]";
    }

    TEST (DrumSongJson, DefaultSongIsWrittenCompactly)
    {
        // Kit, notes, muted and patterns are written even at their defaults, while soloed, order,
        // part and linked are left out. An empty pattern becomes null but keeps its place in the
        // list.
        EXPECT_EQ (tambrel_state::songText (DrumSong()),
                   R"({"kit": 0, "notes": [36, 38, 39, 42, 46, 45, 37, 51], "muted": [false, false, false, false, false, false, false, false], )"
                   R"("patterns": [null, null, null, null, null, null, null, null]})");
    }

    TEST (DrumSongJson, RowsCarryOnlyWhatDepartsFromTheDefault)
    {
        // The text of an untouched row: its length and one entry in "on" for each of its 16 steps.
        const juce::String plain = "{\"length\": 16, \"on\": " + zeros (16) + "}";
        struct Case
        {
            const char* what;
            std::function<void (Row&)> edit;
            juce::String row0;
        };
        // Lists reach as far as the length or the last step in use, whichever is further. A hit on
        // step 20 of a 16-step row gives 21 entries, 20 zeros and the 1. A chance at step 20
        // stretches "on" to 21 as well. The velocity case is off by 0.00005, inside the tolerance
        // of 0.0001, so the list is omitted.
        const Case cases[] {
            { "longer row", [] (Row& r) { r.length = 32; }, "{\"length\": 32, \"on\": " + zeros (32) + "}" },
            { "hit past the length", [] (Row& r) { r.on[20] = true; }, "{\"length\": 16, \"on\": " + zeros (20).replace ("]", ", 1]") + "}" },
            { "chance past the length", [] (Row& r) { r.chance[20] = 0.5f; },
              "{\"length\": 16, \"on\": " + zeros (21) + ", \"chance\": [1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5]}" },
            { "velocity within 0.0001", [] (Row& r) { std::fill (std::begin (r.velocity), std::end (r.velocity), 0.75005f); }, plain },
            { "locks and lifts", [] (Row& r) { r.locked = true; r.laneLocked[2] = true; r.lift[3] = -0.25f; },
              "{\"length\": 16, \"on\": " + zeros (16) + ", \"locked\": true, \"laneLocked\": [0, 0, 1, 0], \"lift\": [0.0, 0.0, 0.0, -0.25]}" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            DrumPattern p;
            c.edit (p.rows[0]);
            const auto rows = tambrel_state::patternToVar (p)["rows"];
            // Holds for the velocity case too, although its row text is plain. A pattern therefore
            // counts as default by a stricter test than the tolerance used for a single list.
            ASSERT_TRUE (rows.isArray());
            EXPECT_EQ (juce::JSON::toString (rows[0], true), c.row0);
            // Once one row departs from the default, the untouched rows are written as well, so a
            // row's place in the list stays its index.
            EXPECT_EQ (juce::JSON::toString (rows[7], true), plain);
        }
        EXPECT_TRUE (tambrel_state::patternToVar (DrumPattern()).isVoid());
    }

    TEST (DrumSongJson, ReaderTakesWhatItCanAndClamps)
    {
        struct Case
        {
            const char* json;
            std::function<void (const DrumSong&)> check;
        };
        // The return type is spelled out so that a reference into the song comes back; plain auto
        // would copy the whole row.
        const auto row0 = [] (const DrumSong& s) -> const Row& { return s.patterns[0].rows[0]; };
        // Kits round half to even, so 2.5 gives 2 and 3.5 gives 4, and are held within 0 to 7; a
        // number in quotes is ignored. A kit without notes brings its own, as with note 40 for kit
        // 2. Notes that don't fit the named kit turn it into 7: changing the last note from 51 to
        // 50 is enough.
        const Case cases[] {
            { R"({"kit": 2.5})", [] (const DrumSong& s) { EXPECT_EQ (s.kit, 2); EXPECT_EQ (s.notes[3], 40); } },
            { R"({"kit": 3.5})", [] (const DrumSong& s) { EXPECT_EQ (s.kit, 4); } },
            { R"({"kit": "3"})", [] (const DrumSong& s) { EXPECT_EQ (s.kit, 0); } },
            { R"({"kit": 9})", [] (const DrumSong& s) { EXPECT_EQ (s.kit, 7); EXPECT_EQ (s.notes[1], 38); } },
            { R"({"kit": 1e30})", [] (const DrumSong& s) { EXPECT_EQ (s.kit, 7); } },
            { R"({"kit": -1e300})", [] (const DrumSong& s) { EXPECT_EQ (s.kit, 0); } },
            { R"({"kit": 0, "notes": [36, 38, 39, 42, 46, 45, 37, 51]})", [] (const DrumSong& s) { EXPECT_EQ (s.kit, 0); } },
            { R"({"kit": 0, "notes": [36, 38, 39, 42, 46, 45, 37, 50]})", [] (const DrumSong& s) { EXPECT_EQ (s.kit, 7); } },
            { R"({"notes": [200, -5, "40", 1e300, null]})",
              [] (const DrumSong& s) {
                  // 200 and 1e300 clamp to 127 and -5 to 0. The quoted 40 and the null keep the
                  // defaults 39 and 46 of their places, and the three entries not given keep
                  // theirs.
                  const std::uint8_t expected[] { 127, 0, 39, 127, 46, 45, 37, 51 };
                  EXPECT_TRUE (std::equal (std::begin (expected), std::end (expected), s.notes));
                  EXPECT_EQ (s.kit, 7);
              } },
            { R"({"part": [1, 0, 2, 3, 4, 5, 6, 7]})",
              [] (const DrumSong& s) {
                  // With no notes in the text, they are taken from the kit by part: row 0 plays
                  // part 1 and gets 38, row 1 gets 36. The notes still fit the kit in that order,
                  // so it stays 0.
                  EXPECT_EQ (s.notes[0], 38);
                  EXPECT_EQ (s.notes[1], 36);
                  EXPECT_EQ (s.part[0], 1);
                  EXPECT_EQ (s.kit, 0);
              } },
            { R"({"part": [0, 1, 2, 3, 4, 5, 6, 6], "order": [1, 0, 2, 3, 4, 5, 6]})",
              [] (const DrumSong& s) { EXPECT_EQ (s.part[7], 7); EXPECT_EQ (s.order[0], 0); } },
            { R"({"part": [0, 1, 2, "3", 4, 5, 6, 7], "order": [7, 6, 5, 4, 3, 2, 1, 1e300]})",
              [] (const DrumSong& s) { EXPECT_EQ (s.part[3], 3); EXPECT_EQ (s.order[0], 0); } },
            { R"({"order": [7, 6, 5, 4, 3, 2, 1, 0.4], "linked": 0.6, "muted": [true, 0, 1], "soloed": [0.5, 0.51]})",
              [] (const DrumSong& s) {
                  // 0.4 rounds to 0 and completes the permutation, so this order is kept. In the
                  // cases above, a repeated part, a list of seven and an entry of 1e300 each throw
                  // the whole list back to the identity.
                  EXPECT_EQ (s.order[0], 7);
                  EXPECT_EQ (s.order[7], 0);
                  EXPECT_TRUE (s.linked);
                  EXPECT_TRUE (s.muted[0] && ! s.muted[1] && s.muted[2]);
                  // A number counts as true above 0.5, so exactly 0.5 is still false.
                  EXPECT_TRUE (! s.soloed[0] && s.soloed[1]);
              } },
            { R"({"patterns": [{"rows": [{"on": [true, 0.6, "1", 1]}]}]})",
              [&] (const DrumSong& s) {
                  // The quoted "1" reads as off, though the plain 1 after it is on.
                  EXPECT_TRUE (row0 (s).on[0] && row0 (s).on[1] && ! row0 (s).on[2] && row0 (s).on[3]);
              } },
            { R"({"patterns": [{"rows": [{"nudge": [0.7, -0.7, 0.12345, 1e300, -1e300, "0.2", 0.0005]}]}]})",
              [&] (const DrumSong& s) {
                  // Nudges are held within half a step either way and rounded to three decimals:
                  // 0.12345 becomes 0.123 and 0.0005 goes up to 0.001. The quoted value leaves the
                  // default 0.
                  const float expected[] { 0.5f, -0.5f, 0.123f, 0.5f, -0.5f, 0.0f, 0.001f };
                  for (int i = 0; i < 7; ++i)
                      EXPECT_EQ (row0 (s).nudge[i], expected[i]) << i;
              } },
            { R"({"patterns": [{"rows": [{"length": 0}, {"length": 100}, {"length": 1e30}, {"length": 2.5}, {"length": "8"}, {"length": 3.5}]}]})",
              [] (const DrumSong& s) {
                  // Lengths are held within 1 to 64 and round half to even, so 2.5 gives 2 and 3.5
                  // gives 4. The quoted "8" and the two rows missing from the list stay at 16.
                  const int expected[] { 1, 64, 64, 2, 16, 4, 16, 16 };
                  for (int r = 0; r < 8; ++r)
                      EXPECT_EQ (s.patterns[0].rows[r].length, expected[r]) << r;
              } },
            { R"({"patterns": [{"rows": [{"ratchet": [0, 5, 1e30, 2.5, "3"], "velocity": [2, -1, "x", 0.5], "chance": [1e300, 0.25], "lift": [2, -1e30, 0.5, "1"]}]}]})",
              [&] (const DrumSong& s) {
                  const auto& r = row0 (s);
                  // Ratchets run from 1 to 4, velocity and chance from 0 to 1, lift from -1 to 1.
                  // Text in place of a number keeps the default, here ratchet 1, velocity 0.75 and
                  // lift 0.
                  EXPECT_EQ (r.ratchet[0], 1);
                  EXPECT_EQ (r.ratchet[1], 4);
                  EXPECT_EQ (r.ratchet[2], 4);
                  EXPECT_EQ (r.ratchet[3], 2);
                  EXPECT_EQ (r.ratchet[4], 1);
                  EXPECT_EQ (r.velocity[0], 1.0f);
                  EXPECT_EQ (r.velocity[1], 0.0f);
                  EXPECT_EQ (r.velocity[2], 0.75f);
                  EXPECT_EQ (r.chance[0], 1.0f);
                  EXPECT_EQ (r.chance[1], 0.25f);
                  const float lift[] { 1.0f, -1.0f, 0.5f, 0.0f };
                  EXPECT_TRUE (std::equal (std::begin (lift), std::end (lift), r.lift));
              } },
            { R"({"patterns": [{"rows": [7, {"locked": 1, "stepLocked": [0, 1], "laneLocked": [1, 0, 0, 1, 1]}]}, 3, {"rows": 5}]})",
              [] (const DrumSong& s) {
                  // The 7 in first place is no row, but it uses up index 0, so the object after it
                  // is row 1. The fifth entry of laneLocked has no lane and is dropped.
                  const auto& r = s.patterns[0].rows[1];
                  EXPECT_TRUE (r.locked && ! r.stepLocked[0] && r.stepLocked[1]);
                  EXPECT_TRUE (r.laneLocked[0] && ! r.laneLocked[1] && r.laneLocked[3]);
                  // The loop below sets a step in pattern 1 before reading, so this also shows
                  // that an unusable entry resets the pattern instead of skipping it.
                  EXPECT_TRUE (samePattern (s.patterns[1], DrumPattern()));
                  EXPECT_TRUE (testing::sameRow (s.patterns[0].rows[0], Row()));
              } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.json);
            DrumSong song;
            song.patterns[1].rows[0].on[0] = true; // the reader never keeps what was there
            ASSERT_TRUE (tambrel_state::songFromVar (parsed (c.json), song));
            c.check (song);
            // The flat reader has to take each text of this table, odd values included; values are
            // judged after parsing, not by the parser.
            expectSameReads (c.json, true);
        }
    }

    TEST (DrumSongJson, NonObjectsLeaveTheSongAlone)
    {
        // The first four are valid JSON but not objects, and the last is broken off. Both kinds
        // return false and must not reset the song, unlike an object with unusable fields.
        for (const char* json : { "[1, 2]", "\"song\"", "3", "null", "{" })
        {
            SCOPED_TRACE (json);
            DrumSong song;
            song.kit = 3;
            song.patterns[2].rows[4].on[5] = true;
            EXPECT_FALSE (tambrel_state::songFromJson (json, song));
            EXPECT_EQ (song.kit, 3);
            EXPECT_TRUE (song.patterns[2].rows[4].on[5]);
        }
    }

    DrumSong randomSong (std::mt19937& g)
    {
        DrumSong s;
        // About one pattern in four stays at its default, so the null form is exercised along with
        // written rows.
        for (auto& p : s.patterns)
            p = (g() % 4 == 0) ? DrumPattern() : testing::randomPattern (g);
        // Shuffling keeps both lists permutations. Anything else would be read back as the
        // identity and break the round trip.
        std::shuffle (std::begin (s.part), std::end (s.part), g);
        std::shuffle (std::begin (s.order), std::end (s.order), g);
        s.kit = (int) (g() % 8);
        for (int i = 0; i < 8; ++i)
        {
            // Needs part and kit to be set already. For kits below 7 the notes must be those of
            // the kit in part order, or the reader would change the kit to 7; kit 7 itself can
            // hold any note from 0 to 127.
            s.notes[i] = s.kit < 7 ? kKits[s.kit].notes[s.part[i]] : (std::uint8_t) (g() % 128);
            s.muted[i] = g() % 5 == 0;
            s.soloed[i] = g() % 7 == 0;
        }
        s.linked = g() % 2 == 0;
        return s;
    }

    TEST (DrumSongJson, RandomSongsComeBackAsTheyWere)
    {
        std::mt19937 g (20261229);
        for (int round = 0; round < 40; ++round)
        {
            SCOPED_TRACE (round);
            const auto song = randomSong (g);
            const auto text = tambrel_state::songText (song);
            DrumSong back;
            ASSERT_TRUE (tambrel_state::songFromJson (text, back));
            EXPECT_EQ (tambrel_state::songText (back), text);
            EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (text), true), text); // JUCE's own writer agrees
            expectSameReads (text, true);
            // Equal texts can't reveal a field that the writer forgot, as it would be missing from
            // both, so the fields are compared with the original song too.
            EXPECT_EQ (back.kit, song.kit);
            EXPECT_EQ (back.linked, song.linked);
            EXPECT_TRUE (std::equal (std::begin (song.notes), std::end (song.notes), back.notes));
            EXPECT_TRUE (std::equal (std::begin (song.part), std::end (song.part), back.part));
            EXPECT_TRUE (std::equal (std::begin (song.order), std::end (song.order), back.order));
            EXPECT_TRUE (std::equal (std::begin (song.muted), std::end (song.muted), back.muted));
            EXPECT_TRUE (std::equal (std::begin (song.soloed), std::end (song.soloed), back.soloed));
            for (int p = 0; p < kPatternsPerSong; ++p)
                EXPECT_TRUE (samePattern (song.patterns[p], back.patterns[p])) << "pattern " << p;
        }
    }

    TEST (DrumSongJson, TheFlatReaderReadsAsTheFrameworkOrLeavesItToIt)
    {
        // The flag tells whether the flat reader takes the text. It accepts outer spaces,
        // exponents, repeated keys, unknown nested values and an 18-digit integer. It declines
        // trailing text, escapes, single quotes, an empty key, characters beyond ASCII, leading
        // zeros, malformed lists and numbers that overflow. The text with a 19-digit integer and a
        // 17-digit fraction is declined too.
        const std::pair<juce::String, bool> cases[] {
            { R"({"kit": 2, "notes": [-0, 40, 1.5e1, 1E1, 38.49999, 0.0, -0.0, 123456789012345678]})", true },
            { R"(  {"kit": 1}   )", true },
            { R"({"kit": 1} trailing text, which only the framework's parser skips)", false },
            { "{\"kit\": 1} " + juce::String::repeatedString ("{", 70), false }, // the guards see it
            { R"({"kit": 1, "kit": 3, "part": [1, 0, 2, 3, 4, 5, 6, 7], "x": {"y": [[], {}, null, "s"]}})", true },
            { R"({"patterns": [{"rows": [{"on": [true, false, 1, 0.51], "nudge": [1e-300, -1e300, 0.12345]}]}]})", true },
            { R"({"kit": 2, "notes": [1e999]})", false },
            { R"({"kit": 2, "notes": [36, 38, 1234567890123456789, 0.12345678901234567]})", false },
            { R"({"kit": 2, "notes": [36, 38,],})", false },
            { R"({"kit": 02})", false },
            { R"({"kit": 2, "notes": [- 40, .5, 1., 1e]})", false },
            { R"({"kit": 2, "name": "tab\t and \"quotes\""})", false },
            { R"({'kit': 2})", false },
            { R"({"kit": 2, "x": 'single'})", false },
            { R"({"": 1, "kit": 4})", false },
            { juce::String::fromUTF8 ("{\"kit\": 5, \"name\": \"caf\u00e9\"}"), false },
            { R"([{"kit": 2}])", false },
            { R"({"kit": 2)", false },
            { R"({"kit": 2, "notes": [36 38]})", false },
            { R"({"kit": 2e-5, "part": [7e0, 6, 5, 4, 3, 2, 1, 0]})", true },
            // 64 levels in all pass the guards, 65 do not.
            { "{\"x\": " + juce::String::repeatedString ("[", 63) + juce::String::repeatedString ("]", 63) + ", \"kit\": 3}", true },
            { "{\"x\": " + juce::String::repeatedString ("[", 64) + juce::String::repeatedString ("]", 64) + ", \"kit\": 3}", false },
        };
        // A declined text isn't necessarily an invalid one: the framework may still read it, and
        // songFromJson must then return that very result.
        for (const auto& [json, flat] : cases)
            expectSameReads (json, flat);
    }

    TEST (DrumSongJson, FlatNumbersAreTheFrameworksBitForBit)
    {
        std::vector<juce::String> numbers;
        // Covers -1 to 1 in steps of 0.001, printed by the framework's own writer.
        for (int k = -1000; k <= 1000; ++k)
            numbers.push_back (juce::JSON::toString (juce::var (k / 1000.0), true));
        std::mt19937_64 g (3);
        for (int i = 0; i < 2000; ++i)
        {
            const auto digits = juce::String ((juce::int64) (g() % 1000000000000000ULL));
            // At most the last index, so at least one digit always stands before the point.
            const int point = (int) (g() % (size_t) digits.length());
            // The added 1 ensures a digit after the point, even when the point falls at the end.
            // Digits 4072 with point 1 give 40.721, and with point 3 they give 4072.1.
            numbers.push_back ((i % 2 ? "-" : "") + digits.substring (0, point + 1) + "." + digits.substring (point + 1) + "1");
            // Exponents run from -280 to 279. With at most 15 digits in front, the value stays
            // below 1e294 and thus within the range of a double.
            numbers.push_back (digits + "e" + juce::String ((int) (g() % 560) - 280));
        }
        // One reader serves the whole loop, so a parse must also replace what the previous text
        // left behind.
        vx::seq::FlatJson flat;
        for (const auto& n : numbers)
        {
            SCOPED_TRACE (n);
            const auto text = "{\"v\": " + n + "}";
            const double framework = juce::JSON::parse (text)["v"];
            ASSERT_TRUE (flat.parseObject (text));
            const double read = flat.root()["v"].number();
            // Compares the bits, because == would accept 0.0 for -0.0.
            EXPECT_EQ (std::memcmp (&read, &framework, sizeof read), 0) << read << " " << framework;
        }
    }

    TEST (DrumSongJson, FingerprintFollowsPatternContentOnly)
    {
        std::mt19937 g (7);
        const auto song = randomSong (g);
        const auto base = tambrel_state::songFingerprint (song);

        // None of these edits touches what a pattern plays: locks, kit, notes, mute, solo, order,
        // part and link. The remainders keep values in range, so kit 7 wraps to 0 and note 127 to
        // 0. Swapping two entries of a permutation is always a real change.
        const std::function<void (DrumSong&)> same[] {
            [] (DrumSong& s) { s.patterns[0].rows[2].locked = ! s.patterns[0].rows[2].locked; },
            [] (DrumSong& s) { s.patterns[3].rows[5].stepLocked[9] = ! s.patterns[3].rows[5].stepLocked[9]; },
            [] (DrumSong& s) { s.patterns[1].rows[0].laneLocked[1] = ! s.patterns[1].rows[0].laneLocked[1]; },
            [] (DrumSong& s) { s.kit = (s.kit + 1) % 8; },
            [] (DrumSong& s) { s.notes[4] = (std::uint8_t) ((s.notes[4] + 1) % 128); },
            [] (DrumSong& s) { s.muted[6] = ! s.muted[6]; },
            [] (DrumSong& s) { s.soloed[1] = ! s.soloed[1]; },
            [] (DrumSong& s) { std::swap (s.order[0], s.order[1]); std::swap (s.part[0], s.part[1]); s.linked = ! s.linked; },
        };
        for (const auto& edit : same)
        {
            // A fresh copy for each edit, so a failure points to one field and no edit can hide
            // another.
            auto changed = song;
            edit (changed);
            EXPECT_EQ (tambrel_state::songFingerprint (changed), base);
        }

        auto stepped = song;
        // The last row of the last pattern, which a loop that stopped too early would miss.
        stepped.patterns[7].rows[7].on[0] = ! stepped.patterns[7].rows[7].on[0];
        EXPECT_NE (tambrel_state::songFingerprint (stepped), base);
        auto nudged = song;
        nudged.patterns[2].rows[3].nudge[0] += 0.1f;
        EXPECT_NE (tambrel_state::songFingerprint (nudged), base);
    }
} // namespace
} // namespace vx::seq::drums
