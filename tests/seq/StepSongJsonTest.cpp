/*
 * Checks that songs survive the way to JSON text and back, and that the reader copes with odd
 * input. Random songs are written, read into a start song and compared field by field, with the
 * writer's rounding applied to the expected side. The fast text writer is held against JUCE's own
 * output for single values and whole songs. Small hand-written texts then show how the reader
 * converts, clamps or replaces a field, and the last tests cover refused roots, left-out defaults
 * and the fingerprint.
 */
#include "shared/seq/StepSongJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace ostin_state
{
namespace
{
    using namespace vx::seq;

    /** A song where every field differs from the start song, so a reader that drops one shows. */
    Song randomSong (std::mt19937& rng)
    {
        // All draws share one generator, so a draw added anywhere shifts the values after it. The
        // standard leaves the distributions' algorithm open, so songs can differ between
        // libraries; no test here may rest on exact random values.
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const auto pick = [&rng] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); };
        Song s;
        for (int p = 0; p < kPatterns; ++p)
        {
            auto& pt = s.patterns[p];
            for (int i = 0; i < kSteps; ++i)
            {
                pt.on[i] = pick (0, 1) == 1;
                pt.degree[i] = (std::uint8_t) pick (0, 24);
                pt.inversion[i] = (std::uint8_t) pick (0, 5);
                pt.velocity[i] = unit (rng);
                pt.length[i] = unit (rng);
                pt.chance[i] = unit (rng);
                pt.octave[i] = (std::int8_t) pick (-2, 2);
                pt.ratchet[i] = (std::int8_t) pick (1, 4);
                pt.cc1[i] = unit (rng);
                pt.cc2[i] = unit (rng);
                for (int l = 0; l < kLanes; ++l)
                    pt.stepLocked[l][i] = pick (0, 5) == 0;
                auto& h = s.harmony[p];
                // 255 is what the reader leaves on a step without a valid root, so about a quarter
                // of the steps carry it and the rest 0 to 11.
                h.root[i] = (std::uint8_t) (pick (0, 3) == 0 ? 255 : pick (0, 11));
                h.colour[i] = (std::uint8_t) pick (0, 7);
                h.borrowed[i] = pick (0, 3) == 0;
                h.voicing[i] = (std::uint8_t) pick (0, 3);
                h.stepLocked[i] = pick (0, 3) == 0;
            }
            for (int l = 0; l < kLanes; ++l)
            {
                // 1 to 64 is the range the reader clamps to; a length outside it would not come
                // back equal.
                pt.lengths[l] = pick (1, 64);
                // Spreads 0 to 1 over -1 to 1: a draw of 0.25 gives -0.5.
                pt.lift[l] = unit (rng) * 2.0f - 1.0f;
                pt.laneLocked[l] = pick (0, 1) == 1;
            }
            s.harmony[p].length = pick (1, 64);
            s.harmony[p].laneLocked = pick (0, 1) == 1;
        }
        s.harmonyMode = true;
        s.harmonyCell = (std::uint8_t) pick (0, 2);
        s.harmonyBass = true;
        // The reader maps some styles to others, such as 2 to 7 and 5 to 3. Style 6 reads back as
        // 6.
        s.harmonyStyle = 6;
        s.harmonyChanges = unit (rng);
        s.harmonyColour = unit (rng);
        s.scale.root = pick (0, 11);
        for (int i = 0; i < 12; ++i)
        {
            // The root has to be in the scale with a weight above 0, since the reader turns a root
            // weight of 0 into 1.
            s.scale.inScale[i] = i == s.scale.root || pick (0, 1) == 1;
            s.scale.weight[i] = s.scale.inScale[i] ? 0.5f + unit (rng) * 3.0f : 0.0f;
        }
        // Forces a second tone, for example 3 when the root is 8. With the root alone the reader
        // would drop this scale and keep the one of the song it replaces.
        s.scale.inScale[(s.scale.root + 7) % 12] = true;
        s.scale.weight[(s.scale.root + 7) % 12] = 2.25f;
        for (int l = 0; l < kLanes; ++l)
        {
            // The reader shows lane 0 whatever the text says, so a hidden lane 0 could not
            // round-trip.
            s.shown[l] = l == 0 || pick (0, 1) == 1;
            // Gives 7 down to 0, each lane once. An order with a lane missing or doubled is
            // replaced by the start order.
            s.order[l] = (std::uint8_t) (7 - l);
        }
        s.linked = true;
        // With random chances below 1 the reader would derive false, so true shows that the stored
        // flag was read.
        s.chanceGate = true;
        return s;
    }

    // The writer keeps three decimals, so 0.1875 is expected back as 0.188. After this rounding
    // the floats can be compared exactly; lifts from -1 to 1 go through it too.
    float unitRounded (float v) { return (float) threeDecimals (v); }

    // a is the written song and b the one read: only a is rounded, so the arguments cannot be
    // swapped. An ASSERT leaves this function at the first difference, and the calling test goes
    // on.
    void expectRoundTripped (const Song& a, const Song& b)
    {
        for (int p = 0; p < kPatterns; ++p)
        {
            SCOPED_TRACE (p);
            const auto &x = a.patterns[p], &y = b.patterns[p];
            for (int i = 0; i < kSteps; ++i)
            {
                ASSERT_EQ (x.on[i], y.on[i]);
                ASSERT_EQ (x.degree[i], y.degree[i]);
                ASSERT_EQ (x.inversion[i], y.inversion[i]);
                ASSERT_EQ (unitRounded (x.velocity[i]), y.velocity[i]);
                ASSERT_EQ (unitRounded (x.length[i]), y.length[i]);
                ASSERT_EQ (unitRounded (x.chance[i]), y.chance[i]);
                ASSERT_EQ (x.octave[i], y.octave[i]);
                ASSERT_EQ (x.ratchet[i], y.ratchet[i]);
                ASSERT_EQ (unitRounded (x.cc1[i]), y.cc1[i]);
                ASSERT_EQ (unitRounded (x.cc2[i]), y.cc2[i]);
                for (int l = 0; l < kLanes; ++l)
                    ASSERT_EQ (x.stepLocked[l][i], y.stepLocked[l][i]);
            }
            for (int l = 0; l < kLanes; ++l)
            {
                ASSERT_EQ (x.lengths[l], y.lengths[l]);
                ASSERT_EQ (unitRounded (x.lift[l]), y.lift[l]);
                ASSERT_EQ (x.laneLocked[l], y.laneLocked[l]);
            }
            // Harmony holds whole numbers and flags, so its own equality does without rounding.
            ASSERT_TRUE (a.harmony[p] == b.harmony[p]);
        }
        EXPECT_EQ (a.harmonyMode, b.harmonyMode);
        EXPECT_EQ (a.harmonyCell, b.harmonyCell);
        EXPECT_EQ (a.harmonyBass, b.harmonyBass);
        EXPECT_EQ (a.harmonyStyle, b.harmonyStyle);
        EXPECT_EQ (unitRounded (a.harmonyChanges), b.harmonyChanges);
        EXPECT_EQ (unitRounded (a.harmonyColour), b.harmonyColour);
        EXPECT_EQ (a.scale.root, b.scale.root);
        for (int i = 0; i < 12; ++i)
        {
            EXPECT_EQ (a.scale.inScale[i], b.scale.inScale[i]);
            // Weights are compared unrounded: unlike the step values they must come back as the
            // same float.
            EXPECT_EQ (a.scale.weight[i], b.scale.weight[i]);
        }
        for (int l = 0; l < kLanes; ++l)
        {
            EXPECT_EQ (a.shown[l], b.shown[l]);
            EXPECT_EQ (a.order[l], b.order[l]);
        }
        EXPECT_EQ (a.linked, b.linked);
        EXPECT_EQ (a.chanceGate, b.chanceGate);
    }

    TEST (StepSongJson, RandomSongsRoundTrip)
    {
        std::mt19937 rng (29);
        for (int round = 0; round < 6; ++round)
        {
            SCOPED_TRACE (round);
            const Song written = randomSong (rng);
            // Each character takes two bytes in UTF-8. The name read back is cut to 40 characters,
            // not 40 bytes, and an empty name comes back as "Custom".
            const juce::String name = round == 0 ? juce::String() : juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 45);
            Song read;
            juce::String readName;
            songFromJson (songText (written, name), read, readName);
            expectRoundTripped (written, read);
            EXPECT_EQ (readName, round == 0 ? juce::String ("Custom") : name.substring (0, 40));
            // A copy has to give the same fingerprint, so the result must not depend on where the
            // song lies in memory.
            EXPECT_EQ (songFingerprint (read), songFingerprint (Song (read)));
        }
    }

    /** The song text is stored and compared byte for byte: the fast writer must give what JUCE gives. */
    TEST (StepSongJson, OneLineTextIsJucesText)
    {
        juce::Array<juce::var> values;
        // Covers each three-decimal value from -1.002 to 1.002, so a little past the range of a
        // step value on both sides.
        for (int k = -1002; k <= 1002; ++k)
        {
            const double d = k / 1000.0;
            values.add (d);
            // The nearest doubles above and below are not the short decimal, and a float widened
            // to double is usually off as well. A writer that rounds them where JUCE does not
            // fails here.
            values.add (std::nextafter (d, 2.0));
            values.add (std::nextafter (d, -2.0));
            values.add ((double) (float) d);
        }
        // Values where number formatting changes its form: negative zero, exponents, the smallest
        // double above 0, infinity and not-a-number. Whatever JUCE prints for them is what is
        // expected.
        for (double d : { -0.0, 1.0e-5, -1.0e-6, 2.25, 16.0, 15.999, 0.001f * 1.0, 1.0e6, 123456789.125, -1.0e300, 5.0e-324,
                          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
            values.add (d);
        for (int n : { 0, -1, 255, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
            values.add (n);
        // This is one beyond 2^53 in size and has no exact double, so a writer that converts to
        // double on the way would print another last digit.
        values.add ((juce::int64) -9007199254740993LL);
        values.add (true);
        values.add (false);
        values.add (juce::var());
        values.add (juce::var::undefined());
        values.add (juce::Array<juce::var>());
        values.add (new juce::DynamicObject());
        for (const char* text : { "", "Minor", "quote \" back \\ slash", "tab\tline\nfeed\r\b\f", "\x01\x1f\x7f",
                                  "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb9" })
            values.add (juce::String::fromUTF8 (text));
        // The object is reference-counted and gets its owner when tree is built from it below.
        auto* o = new juce::DynamicObject();
        o->setProperty ("values", values);
        // Keys need the same escaping as text values, and the inner array mixes a double with an
        // integer.
        o->setProperty ("odd \"key\"", juce::Array<juce::var> { juce::var (juce::Array<juce::var> { 0.5, 1 }) });
        const juce::var tree (o);
        EXPECT_EQ (oneLineJson (tree).toStdString(), juce::JSON::toString (tree, true).toStdString());

        std::mt19937 rng (107);
        Song edges;
        for (int p = 0; p < kPatterns; ++p)
            for (int s = 0; s < kSteps; ++s)
            {
                // For pattern 0 the steps run 0, 0.5, 1, 0 and then 0.001, because every fifth
                // step is replaced below.
                const float unit = (float) ((s + p) % 3) * 0.5f; // 0, 0.5 and 1
                for (auto* lane : { edges.patterns[p].velocity, edges.patterns[p].length, edges.patterns[p].chance,
                                    edges.patterns[p].cc1, edges.patterns[p].cc2 })
                    lane[s] = s % 5 == 4 ? 0.001f : unit;
                // The step loop also serves the eight lanes here. A lift of -0.0004 rounds to zero
                // from below, the case where a stray minus sign could be written.
                if (s < kLanes)
                    edges.patterns[p].lift[s] = s % 2 == 0 ? -1.0f : -0.0004f;
            }
        for (int i = 0; i < 12; ++i)
        {
            edges.scale.inScale[i] = true;
            // 16 is the largest weight the reader accepts; the others run from 0.001 to 0.011.
            edges.scale.weight[i] = i == 0 ? 16.0f : i * 0.001f;
        }
        for (int round = 0; round < 64; ++round)
        {
            SCOPED_TRACE (round);
            // Round 0 draws nothing from the generator. Odd rounds use a name with quotes and
            // accents, so the escaping is tested inside a whole song too.
            const Song song = round == 0 ? edges : randomSong (rng);
            const auto name = round % 2 == 0 ? juce::String ("Minor") : juce::String::fromUTF8 ("D\xc3\xa9j\xc3\xa0 \"vu\"");
            EXPECT_EQ (songText (song, name).toStdString(), juce::JSON::toString (songToVar (song, name), true).toStdString());
        }
    }

    /** Reads {"patterns": [pattern]} merged with root keys into a start song. */
    Song readText (const juce::String& text, const Song& previous = {}, juce::String* name = nullptr)
    {
        // The reader works on this copy and falls back on its scale, so previous decides the
        // result wherever the text gives no usable scale.
        Song s = previous;
        juce::String n;
        // An ASSERT cannot be used here: it returns without a value, and this function returns a
        // Song.
        EXPECT_TRUE (songFromVar (juce::JSON::parse (text), s, n)) << text;
        if (name != nullptr)
            *name = n;
        return s;
    }

    TEST (StepSongJson, ReaderConvertsAndClampsEachField)
    {
        // Each text is read into a new start song, so a check can also look at fields the text
        // leaves out.
        struct Case
        {
            const char* json;
            std::function<void (const Song&)> check;
        };
        // An order has to name all eight lanes once: nine entries, a second 6 or an 8 give the
        // start order, which begins with 3. An entry of 0.4 rounds to 0 and is accepted.
        const Case cases[] {
            { R"({"patterns":[{"lengths":[0,65,16.5,2.5,1e300,-1e300]}]})",
              [] (const Song& s) {
                  // Halves round to the even number, so 16.5 gives 16 and 2.5 gives 2. Huge values
                  // end at the nearer limit, and the two lanes not in the text keep 16.
                  const int expected[] { 1, 64, 16, 2, 64, 1, 16, 16 };
                  for (int l = 0; l < kLanes; ++l)
                      EXPECT_EQ (s.patterns[0].lengths[l], expected[l]) << l;
              } },
            { R"({"patterns":[{"degree":[24.5,-3,1e30,true,"7"],"octave":[-3,2.5,1e300],"ratchet":[0,9,3.5]}]})",
              [] (const Song& s) {
                  // A flag counts as 1, but the text "7" is not parsed and gives 0. The ratchet of
                  // 3.5 becomes 4, again the even neighbour.
                  const auto& p = s.patterns[0];
                  EXPECT_EQ (p.degree[0], 24);
                  EXPECT_EQ (p.degree[1], 0);
                  EXPECT_EQ (p.degree[2], 24);
                  EXPECT_EQ (p.degree[3], 1);
                  EXPECT_EQ (p.degree[4], 0);
                  EXPECT_EQ (p.octave[0], -2);
                  EXPECT_EQ (p.octave[1], 2);
                  EXPECT_EQ (p.octave[2], 2);
                  EXPECT_EQ (p.ratchet[0], 1);
                  EXPECT_EQ (p.ratchet[1], 4);
                  EXPECT_EQ (p.ratchet[2], 4);
              } },
            { R"({"patterns":[{"velocity":[2,-1,"x",0.25],"lift":[3,-3,"x"],"stepLocked":[1,[true,0,1]]}]})",
              [] (const Song& s) {
                  // Text in a velocity or lift lane keeps the start value, 0.75 or 0, where a
                  // degree would read as 0. The lock entry for lane 0 is a number instead of a
                  // list, so that lane stays unlocked; within a list 1 counts as true.
                  const auto& p = s.patterns[0];
                  EXPECT_EQ (p.velocity[0], 1.0f);
                  EXPECT_EQ (p.velocity[1], 0.0f);
                  EXPECT_EQ (p.velocity[2], 0.75f);
                  EXPECT_EQ (p.velocity[3], 0.25f);
                  EXPECT_EQ (p.lift[0], 1.0f);
                  EXPECT_EQ (p.lift[1], -1.0f);
                  EXPECT_EQ (p.lift[2], 0.0f);
                  EXPECT_FALSE (p.stepLocked[0][0]);
                  EXPECT_TRUE (p.stepLocked[1][0]);
                  EXPECT_FALSE (p.stepLocked[1][1]);
                  EXPECT_TRUE (p.stepLocked[1][2]);
              } },
            { R"({"patterns":[{"harmony":{"root":[-1,12,11.6,"3",1e300,4],"colour":[9],"length":0,"laneLocked":1}}]})",
              [] (const Song& s) {
                  // A root outside 0 to 11 is dropped to 255, not clamped, and 11.6 is outside
                  // because it rounds to 12. Colour and length are clamped instead. The lane lock
                  // takes a real boolean only, so 1 leaves it off.
                  const auto& h = s.harmony[0];
                  for (int i = 0; i < 5; ++i)
                      EXPECT_EQ (h.root[i], 255) << i;
                  EXPECT_EQ (h.root[5], 4);
                  EXPECT_EQ (h.root[6], 255);
                  EXPECT_EQ (h.colour[0], 7);
                  EXPECT_EQ (h.length, 1);
                  EXPECT_FALSE (h.laneLocked);
              } },
            { R"({"harmonyStyle":2})", [] (const Song& s) { EXPECT_EQ (s.harmonyStyle, 7); } },
            { R"({"harmonyStyle":4})", [] (const Song& s) { EXPECT_EQ (s.harmonyStyle, 0); } },
            { R"({"harmonyStyle":5})", [] (const Song& s) { EXPECT_EQ (s.harmonyStyle, 3); } },
            { R"({"harmonyStyle":6})", [] (const Song& s) { EXPECT_EQ (s.harmonyStyle, 6); } },
            { R"({"harmonyStyle":1})", [] (const Song& s) { EXPECT_EQ (s.harmonyStyle, 0); } },
            { R"({"harmonyStyle":8})", [] (const Song& s) { EXPECT_EQ (s.harmonyStyle, 0); } },
            { R"({"harmonyStyle":1e300,"harmonyCell":1e300,"harmonyMode":0.4})",
              [] (const Song& s) {
                  // Styles are mapped, not clamped: an unknown one such as 1, 8 or 1e300 gives 0.
                  // The cell is clamped, so the same huge number gives 2.
                  EXPECT_EQ (s.harmonyStyle, 0);
                  EXPECT_EQ (s.harmonyCell, 2);
                  EXPECT_FALSE (s.harmonyMode);
              } },
            { R"({"linked":1,"harmonyBass":1,"chanceGate":1})",
              [] (const Song& s) {
                  // These flags need a real boolean. chanceGate set to 1 counts as absent and is
                  // worked out from the chances, so one chance of 0.5 turns it off, while a stored
                  // false is kept.
                  EXPECT_FALSE (s.linked);
                  EXPECT_FALSE (s.harmonyBass);
                  EXPECT_TRUE (s.chanceGate); // derived: every chance is 1
              } },
            { R"({"chanceGate":1,"patterns":[{"chance":[0.5]}]})", [] (const Song& s) { EXPECT_FALSE (s.chanceGate); } },
            { R"({"chanceGate":false})", [] (const Song& s) { EXPECT_FALSE (s.chanceGate); } },
            { R"({"order":[0,1,2,3,4,5,6,7,0]})", [] (const Song& s) { EXPECT_EQ (s.order[0], 3); } },
            { R"({"order":[0,1,2,3,4,5,6,6]})", [] (const Song& s) { EXPECT_EQ (s.order[0], 3); } },
            { R"({"order":[0,1,2,3,4,5,6,8]})", [] (const Song& s) { EXPECT_EQ (s.order[0], 3); } },
            { R"({"order":[7,6,5,4,3,2,1,0.4]})", [] (const Song& s) { EXPECT_EQ (s.order[7], 0); } },
            { R"({"shown":[false,1,0,0,0,0,0,true]})",
              [] (const Song& s) {
                  EXPECT_TRUE (s.shown[0]);
                  EXPECT_TRUE (s.shown[1]);
                  EXPECT_FALSE (s.shown[2]);
                  EXPECT_TRUE (s.shown[7]);
              } },
            { R"({"patterns":[{"on":[true]},null,{"on":[false]}]})",
              [] (const Song& s) {
                  // The null entry still takes up slot 1, which gets default values, and the third
                  // entry goes to slot 2. Slots past the list stay silent.
                  EXPECT_TRUE (s.patterns[0].on[0]);
                  EXPECT_FALSE (s.patterns[0].on[4]); // a read pattern starts cleared
                  EXPECT_EQ (s.patterns[1].velocity[0], 0.75f);
                  for (int p = 3; p < kPatterns; ++p)
                      EXPECT_FALSE (s.patterns[p].on[0]);
              } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.json);
            c.check (readText (c.json));
        }
    }

    TEST (StepSongJson, ScaleFallsBackOnTheSongReplaced)
    {
        Song previous;
        previous.scale.root = 5;
        // The scale holds the odd pitches, each with weight 2 + i. All weights differ, so a value
        // found later shows which pitch it came from: 9 belongs to pitch 7.
        for (int i = 0; i < 12; ++i)
        {
            previous.scale.inScale[i] = i % 2 == 1 || i == 5;
            previous.scale.weight[i] = previous.scale.inScale[i] ? 2.0f + (float) i : 0.0f;
        }

        // Only the root left: the whole previous scale, root included.
        auto s = readText (R"({"scale":{"root":2,"weight":[0,0,3,0,0,0,0,0,0,0,0,0]}})", previous);
        EXPECT_EQ (s.scale.root, 5);
        EXPECT_EQ (s.scale.weight[7], 9.0f);

        // A root weight of 0 becomes 1; five weights keep the other seven; text reads as 0.
        s = readText (R"({"scale":{"root":-1,"weight":[0,4,"x",20,0]}})", previous);
        // Roots wrap around the octave: -1 becomes 11 here and 13 becomes 1 further down. Pitch 11
        // is past the five given weights and keeps 13; the 20 for pitch 3 is clamped to 16.
        EXPECT_EQ (s.scale.root, 11);
        EXPECT_EQ (s.scale.weight[11], 13.0f);
        EXPECT_EQ (s.scale.weight[1], 4.0f);
        EXPECT_FALSE (s.scale.inScale[2]);
        EXPECT_EQ (s.scale.weight[3], 16.0f);
        EXPECT_FALSE (s.scale.inScale[0]);
        EXPECT_EQ (s.scale.weight[5], 7.0f);
        EXPECT_TRUE (s.scale.inScale[9]);
        EXPECT_FALSE (s.scale.inScale[8]);

        s = readText (R"({"scale":{"root":13,"weight":[1,1,1]}})", previous);
        EXPECT_EQ (s.scale.root, 1);
        EXPECT_TRUE (s.scale.inScale[0]);

        // An empty object: start patterns, the previous weights with root 0 (weight 1 then).
        juce::String name;
        s = readText ("{}", previous, &name);
        EXPECT_EQ (name, "Custom");
        EXPECT_EQ (s.scale.root, 0);
        // Pitch 0 was not in the previous scale, so as the new root it gets weight 1. Pitch 3
        // keeps 2 + 3 = 5.
        EXPECT_EQ (s.scale.weight[0], 1.0f);
        EXPECT_EQ (s.scale.weight[3], 5.0f);
        // A new Song has this flag off, but reading derives it from chances that are all 1.
        // Reading an empty object therefore does not give the same song as Song().
        EXPECT_TRUE (s.chanceGate);
        EXPECT_TRUE (s.patterns[0].on[4]);
    }

    TEST (StepSongJson, RefusedRootsChangeNothing)
    {
        // The song and name are shared by all the texts below, so a change made by one would also
        // show in the checks after it.
        Song song;
        song.patterns[2].on[9] = true;
        juce::String name ("Dorian");
        for (const char* text : { "[]", "3", "\"text\"", "null", "{", "" })
        {
            SCOPED_TRACE (text);
            songFromJson (text, song, name);
            EXPECT_TRUE (song.patterns[2].on[9]);
            EXPECT_EQ (name, "Dorian");
        }
        // songFromVar reports the refusal by its return value; the song and name must stay as they
        // were.
        EXPECT_FALSE (songFromVar (juce::var (juce::Array<juce::var>()), song, name));
        // The object sits 70 arrays deep, so the root is still an array and is refused.
        songFromJson (juce::String::repeatedString ("[", 70) + "{}" + juce::String::repeatedString ("]", 70), song, name);
        EXPECT_TRUE (song.patterns[2].on[9]);
    }

    TEST (StepSongJson, WriterLeavesOutDefaults)
    {
        const auto v = songToVar (Song(), "Minor");
        for (const char* key : { "harmonyMode", "harmonyCell", "harmonyBass", "harmonyStyle", "harmonyChanges", "harmonyColour" })
            EXPECT_FALSE (v.hasProperty (key)) << key;
        const auto& first = v["patterns"][0];
        EXPECT_FALSE (first.hasProperty ("inversion"));
        EXPECT_FALSE (first.hasProperty ("harmony"));
        EXPECT_EQ (v["scale"]["name"].toString(), "Minor");
        EXPECT_EQ ((double) v["scale"]["weight"][1], 0.0);

        Song s;
        // One changed field is enough to write the harmony of that pattern, but fields still at
        // their default stay out of it.
        s.harmony[1].borrowed[3] = true;
        // 0.1875 is exact in binary and lies halfway between 0.187 and 0.188, so this fixes which
        // way a tie goes.
        s.patterns[0].velocity[0] = 0.1875f;
        const auto w = songToVar (s, "");
        EXPECT_TRUE (w["patterns"][1]["harmony"].hasProperty ("borrowed"));
        EXPECT_FALSE (w["patterns"][1]["harmony"].hasProperty ("voicing"));
        EXPECT_EQ ((double) w["patterns"][0]["velocity"][0], 0.188);
    }

    TEST (StepSongJson, FingerprintCoversWhatSounds)
    {
        struct Case
        {
            const char* change;
            std::function<void (Song&)> apply;
            bool changes;
        };
        // Pattern locks do not count, but a lock in the harmony does. A shown lane counts only if
        // it is a CC lane, and a silent step beyond the loop counts as well. The change of order
        // swaps the first and last lane, so it remains a full order.
        const Case cases[] {
            { "a lane lock", [] (Song& s) { s.patterns[0].laneLocked[2] = true; }, false },
            { "a step lock", [] (Song& s) { s.patterns[3].stepLocked[0][5] = true; }, false },
            { "the scale root", [] (Song& s) { s.scale.root = 3; }, false },
            { "the order", [] (Song& s) { s.order[0] = 7; s.order[7] = 3; }, false },
            { "the harmony style", [] (Song& s) { s.harmonyStyle = 6; }, false },
            { "a shown lane not CC", [] (Song& s) { s.shown[5] = true; }, false },
            { "a chord-lane lock", [] (Song& s) { s.harmony[0].stepLocked[2] = true; }, true },
            { "a CC lane shown", [] (Song& s) { s.shown[cc2Lane] = true; }, true },
            { "a weight by 0.001", [] (Song& s) { s.scale.weight[0] += 0.001f; }, true },
            { "a step", [] (Song& s) { s.patterns[7].degree[63] = 1; }, true },
            { "the chord cell", [] (Song& s) { s.harmonyCell = 2; }, true },
        };
        const auto base = songFingerprint (Song());
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.change);
            Song s;
            c.apply (s);
            EXPECT_EQ (songFingerprint (s) != base, c.changes);
        }
    }
} // namespace
} // namespace ostin_state
