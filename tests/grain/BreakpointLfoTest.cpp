/*
 * Exercises the breakpoint LFO, its JSON reader and the modulation routing, from stored text to
 * the audio thread. JSON becomes a list of points or routes, the list goes into a BreakpointLfo or
 * ModRouter, and the results are compared with worked values or with a slow reference scan.
 * refreshLfoState is then run on a parameter tree, where it also writes normalised text back. The
 * last test swaps lists on one thread while another reads them, with lists chosen so that a mixed
 * read shows in the result.
 */
#include "shared/grain/BreakpointLfo.h"
#include "shared/grain/ModRouting.h"
#include "shared/plugin/ParameterHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using vx::dsp::BreakpointLfo;
using vx::dsp::LfoBreakpoint;
using namespace vx::plugin;

namespace
{
// An empty list from the reader means the text was refused, and the default cycle takes its place;
// the refusal cases below recognise it by its peak of 1 at phase 0.25.
void load (BreakpointLfo& lfo, const juce::String& json)
{
    auto points = lfoBreakpointsFromJson (json);
    lfo.setBreakpoints (points.empty() ? defaultLfoCycle() : points);
}

// The callers put this inside one outer object or array, which adds a level: a depth of 64 here
// makes text nested 65 deep.
juce::String nestedArrays (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}

// Oversized but otherwise well formed: the size guard alone must refuse it.
juce::String oversized (const juce::String& head, const juce::String& tail)
{
    // 0x2000000 is 33554432, so the spaces alone fill 32 MiB and the head pushes the text past it.
    // JSON allows white space here, so the padding does not make the text malformed.
    return head + juce::String::repeatedString (" ", 0x2000000) + tail;
}

// The plain scan over consecutive pairs, to check the searched segment against.
float scannedValue (const std::vector<LfoBreakpoint>& p, double phase)
{
    if (p.size() == 1)
        return p[0].y;
    // Subtracting the floor wraps negative phases as well: -0.25 becomes -0.25 + 1 = 0.75.
    const double t = phase - std::floor (phase);
    for (size_t i = 0; i + 1 < p.size(); ++i)
    {
        const auto& a = p[i];
        const auto& b = p[i + 1];
        // Both ends count and the first matching pair wins. With (0, 0), (0.5, 1), (0.5, -1) and t
        // = 0.5, the first pair matches with u = 1 and gives 1, so the earlier of two points at
        // one x decides.
        if (a.x <= t && t <= b.x)
        {
            // The held value also covers b.x itself, because this pair matches before the one that
            // starts there.
            if (a.hold)
                return a.y;
            // Two points at one x have no width; u = 0 avoids the division by zero. The quotient
            // is taken in double and narrowed afterwards, and this rounding matters because the
            // results are compared exactly.
            const float u = b.x > a.x ? (float) std::clamp ((t - a.x) / ((double) b.x - a.x), 0.0, 1.0) : 0.0f;
            return a.y + (b.y - a.y) * BreakpointLfo::bend (u, a.curve);
        }
    }
    // No pair matched, so t lies after the last point or before the first: the segment from the
    // last point to the first one of the next cycle applies.
    const auto& l = p.back();
    const auto& f = p.front();
    if (l.hold)
        return l.y;
    // A phase before the first point belongs to the end of the wrap segment, one cycle on. For
    // points (0.25, 1) and (0.75, -1) at 0.1: t2 = 1.1, span = 0.5, u = 0.7, and the value is -1 +
    // 2 * 0.7 = 0.4.
    const double t2 = t < f.x ? t + 1.0 : t;
    const double span = (double) f.x + 1.0 - l.x;
    const float u = span > 0.0 ? (float) std::clamp ((t2 - l.x) / span, 0.0, 1.0) : 0.0f;
    return l.y + (f.y - l.y) * BreakpointLfo::bend (u, l.curve);
}
} // namespace

// Each row goes through the reader and the default fallback before it is evaluated, so a row can
// fail in the parsing, the sorting or the curve itself.
TEST (BreakpointLfoTest, ShapesEvaluateAsDrawn)
{
    // Rises from -1 to 1 in the first half and falls back through the wrap in the second: at 0.9,
    // u = (0.9 - 0.5) / 0.5 = 0.8 and the value is 1 - 2 * 0.8 = -0.6.
    const juce::String twoPoints = R"({"points":[{"x":0,"y":-1},{"x":0.5,"y":1}]})";
    struct Case
    {
        const char* name;
        juce::String json;
        double phase;
        float expected;
    };
    // Curve 1 bends 0.5 down to 0.03125, and curve -1 mirrors that to 1 - 0.03125 = 0.96875. In
    // the depth and size rows the stored point would give 0.5, so an expected 1 shows that the
    // default cycle replaced it.
    const Case cases[] = {
        { "missing text: default cycle at 0", "", 0.0, 0.0f },
        { "default cycle peak", "", 0.25, 1.0f },
        { "default cycle trough", "", 0.75, -1.0f },
        { "default cycle bends fast out of 0", "", 0.125, 0.875f },
        { "default cycle bends slowly out of -1", "", 0.875, -0.875f },
        { "one point is constant", R"({"points":[{"x":0.5,"y":1}]})", 0.1, 1.0f },
        { "one point, other phase", R"({"points":[{"x":0.5,"y":1}]})", 0.9, 1.0f },
        { "rising segment", twoPoints, 0.25, 0.0f },
        { "top", twoPoints, 0.5, 1.0f },
        { "falling through the wrap", twoPoints, 0.75, 0.0f },
        { "near the cycle end", twoPoints, 0.9, -0.6f },
        { "phase above 1 wraps", twoPoints, 1.25, 0.0f },
        { "negative phase wraps", twoPoints, -0.25, 0.0f },
        { "unsorted points are sorted", R"({"points":[{"x":0.5,"y":1},{"x":0,"y":-1}]})", 0.25, 0.0f },
        { "hold steps", R"({"points":[{"x":0,"y":0.3,"hold":true},{"x":0.5,"y":-0.7}]})", 0.49, 0.3f },
        { "after a hold the wrap ramps", R"({"points":[{"x":0,"y":0.3,"hold":true},{"x":0.5,"y":-0.7}]})", 0.75, -0.2f },
        { "held last point holds over the wrap", R"({"points":[{"x":0.2,"y":0},{"x":0.6,"y":0.4,"hold":true}]})", 0.1, 0.4f },
        { "positive curve starts slowly", R"({"points":[{"x":0,"y":0,"curve":1},{"x":1,"y":1}]})", 0.5, 0.03125f },
        { "negative curve starts fast", R"({"points":[{"x":0,"y":0,"curve":-1},{"x":1,"y":1}]})", 0.5, 0.96875f },
        { "before the first point: wrap from the last", R"({"points":[{"x":0.25,"y":1},{"x":0.75,"y":-1}]})", 0.1, 0.4f },
        { "equal x keeps the given order (a)", R"({"points":[{"x":0.5,"y":1},{"x":0.5,"y":-1},{"x":0,"y":0}]})", 0.5, 1.0f },
        { "equal x keeps the given order (b)", R"({"points":[{"x":0.5,"y":-1},{"x":0.5,"y":1},{"x":0,"y":0}]})", 0.5, -1.0f },
        { "equal x, past them", R"({"points":[{"x":0.5,"y":1},{"x":0.5,"y":-1},{"x":0,"y":0}]})", 0.6, -0.8f },
        { "not an object: default", R"([{"x":0.5,"y":1}])", 0.25, 1.0f },
        { "no points array: default", R"({"points":{"x":0.5}})", 0.25, 1.0f },
        { "malformed: default", R"({"points":[{"x":0.5,"y":1})", 0.25, 1.0f },
        { "nested 65 deep: default", R"({"points":[{"x":0,"y":0.5}],"deep":)" + nestedArrays (64) + "}", 0.25, 1.0f },
        { "nested 64 deep is read", R"({"points":[{"x":0,"y":0.5}],"deep":)" + nestedArrays (63) + "}", 0.25, 0.5f },
        { "over 32 MiB: default", oversized (R"({"points":[{"x":0,"y":0.5}]})", ""), 0.25, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh LFO for each row keeps the points of the previous row from hiding a failed load.
        BreakpointLfo lfo;
        load (lfo, c.json);
        EXPECT_NEAR (lfo.valueAt (c.phase), c.expected, 1.0e-5f);
    }
}

TEST (BreakpointLfoTest, ReadsEveryObjectAndSkipsTheRest)
{
    // The number and the string in the array are skipped, while the empty object still counts as a
    // point with default values. The version number 7 does not stop the read.
    const auto points = lfoBreakpointsFromJson (R"({"version":7,"points":[{"x":0.25,"y":-2.5,"curve":0.3,"hold":true},3,"a",{}]})");
    ASSERT_EQ (points.size(), 2u);
    EXPECT_FLOAT_EQ (points[0].x, 0.25f);
    EXPECT_FLOAT_EQ (points[0].y, -2.5f); // no value is clamped
    EXPECT_FLOAT_EQ (points[0].curve, 0.3f);
    EXPECT_TRUE (points[0].hold);
    EXPECT_EQ (points[1].x, 0.0f);
    EXPECT_FALSE (points[1].hold);

    BreakpointLfo lfo;
    EXPECT_EQ (lfo.valueAt (0.3), 0.0f); // the construction point
    // An empty list still leaves one point installed, so evaluation has something to return.
    lfo.setBreakpoints ({});
    ASSERT_EQ (lfo.points.size(), 1u);
    EXPECT_EQ (lfo.valueAt (0.7), 0.0f);
}

TEST (BreakpointLfoTest, SearchedSegmentMatchesThePlainScan)
{
    // A crafted list far longer than the page makes, with runs of equal x, holds and bends.
    juce::Random random (7);
    // 3000 points share 1000 possible x values, about three to each, which gives the runs of equal
    // x. The largest, 999 / 997, lies just above 1.
    std::vector<LfoBreakpoint> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back ({ (float) random.nextInt (1000) / 997.0f, random.nextFloat() * 2.0f - 1.0f,
                            random.nextFloat() * 2.0f - 1.0f, random.nextInt (5) == 0 });
    BreakpointLfo lfo;
    lfo.setBreakpoints (points);
    // Phases run from -0.05 to just under 1.05, so both wraps are crossed. The tiny offset moves
    // two of every three phases off the regular grid.
    for (int i = -200; i < 4200; ++i)
    {
        const double phase = i / 4000.0 + (i % 3) * 1.0e-7;
        // The scan reads the list as the LFO holds it, not the unsorted input, and the floats must
        // be equal without a tolerance.
        ASSERT_EQ (lfo.valueAt (phase), scannedValue (lfo.points, phase)) << phase;
    }
    // Segment ends are where a search can pick the wrong neighbour among equal x values, and the
    // grid above rarely lands on them.
    for (const auto& p : lfo.points) // every listed x exactly
        ASSERT_EQ (lfo.valueAt (p.x), scannedValue (lfo.points, p.x)) << p.x;
}

// Checks the reading rules row by row, then that written routes read back the same.
TEST (ModRoutingTest, ReadsAndNormalisesRoutes)
{
    struct Route
    {
        const char* id;
        float amount;
    };
    struct Case
    {
        const char* name;
        juce::String json;
        std::vector<Route> expected;
    };
    // A depth counts double, so 0.25 becomes 0.5, and the clamp to the range -1 to 1 comes after
    // it: -4 becomes -8, then -1. An amount is taken as it stands and wins when both are present.
    const Case cases[] = {
        { "depth doubles", R"([{"paramId":"size","depth":0.25}])", { { "size", 0.5f } } },
        { "amount wins over depth", R"([{"paramId":"size","amount":-0.2,"depth":0.25}])", { { "size", -0.2f } } },
        { "empty id dropped", R"([{"paramId":"","amount":1}])", {} },
        { "missing id dropped", R"([{"amount":1}])", {} },
        { "amount clamped up", R"([{"paramId":"pitch","amount":3}])", { { "pitch", 1.0f } } },
        { "amount clamped down", R"([{"paramId":"pitch","depth":-4}])", { { "pitch", -1.0f } } },
        { "no amount is 0", R"([{"paramId":"mix"}])", { { "mix", 0.0f } } },
        { "order and duplicates kept", R"([{"paramId":"b","amount":0.1},5,{"paramId":"a","amount":0.2},{"paramId":"b","amount":0.3}])",
          { { "b", 0.1f }, { "a", 0.2f }, { "b", 0.3f } } },
        { "root not an array", R"({"paramId":"size","amount":1})", {} },
        { "empty text", "", {} },
        { "malformed", R"([{"paramId":"size")", {} },
        { "nested 65 deep", R"([{"paramId":"size","amount":1},)" + nestedArrays (64) + "]", {} },
        { "nested 64 deep is read", R"([{"paramId":"size","amount":1},)" + nestedArrays (63) + "]", { { "size", 1.0f } } },
        { "over 32 MiB", oversized (R"([{"paramId":"size","amount":1}])", ""), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto list = modRoutingFromJson (c.json);
        // Must stop the test on a mismatch, since the loop below indexes both lists by one
        // counter.
        ASSERT_EQ (list.size(), c.expected.size());
        for (size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ (list[i].paramId, juce::String (c.expected[i].id));
            EXPECT_FLOAT_EQ (list[i].amount, c.expected[i].amount);
        }
    }

    EXPECT_EQ (modRoutingToJson ({}), "[]");
    const std::vector<ModAssignment> routes { { "size", 0.5f }, { "pitch", -0.25f } };
    const auto text = modRoutingToJson (routes);
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto back = modRoutingFromJson (text);
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[1].paramId, "pitch");
    // -0.25 comes back unchanged because it is written as an amount; as a depth it would return as
    // -0.5.
    EXPECT_FLOAT_EQ (back[1].amount, -0.25f);
}

namespace
{
// Counts the property changes a listener hears, so the test can tell a real write from a refresh
// that left the tree alone.
struct ChangeCounter : juce::ValueTree::Listener
{
    int breakpoints = 0, routing = 0;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        breakpoints += id == kLfoBreakpointsProperty;
        routing += id == kLfoRoutingProperty;
    }
};

juce::AudioProcessorValueTreeState::ParameterLayout oneParameter()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "size", 1 }, "Size", 0.0f, 1.0f, 0.5f));
    return layout;
}
} // namespace

// Follows one tree through four refreshes: nothing stored, nothing changed, unusable and untidy
// text, and finally the normalised text again.
TEST (ModRoutingTest, InstallsBothListsFromTheTree)
{
    ParameterHost host (oneParameter());
    auto& state = host.parameters.state;
    ChangeCounter changes;
    state.addListener (&changes);
    BreakpointLfo lfo;
    ModRouter router;
    std::atomic<int> generation { 0 };

    EXPECT_EQ (lfoBreakpointsAsJson (state), "");
    EXPECT_EQ (lfoRoutingAsJson (state), "[]");

    refreshLfoState (state, lfo, router, generation);
    // With no breakpoints stored, the default cycle of four points is both installed and written
    // to the tree, which accounts for the single change counted below.
    EXPECT_EQ (lfo.points.size(), 4u);
    EXPECT_EQ (lfo.valueAt (0.25), 1.0f);
    EXPECT_EQ (lfoBreakpointsAsJson (state), lfoBreakpointsToJson (defaultLfoCycle()));
    EXPECT_EQ (lfoBreakpointsFromJson (lfoBreakpointsAsJson (state)).size(), 4u);
    EXPECT_TRUE (lfoBreakpointsAsJson (state).startsWith (R"({"version":1,"points":[{"x":)")) << lfoBreakpointsAsJson (state);
    EXPECT_FALSE (state.hasProperty (kLfoRoutingProperty)); // absent routing stays absent
    EXPECT_TRUE (router.assignments.empty());
    EXPECT_EQ (changes.breakpoints, 1);
    EXPECT_EQ (generation.load(), 1);

    refreshLfoState (state, lfo, router, generation); // nothing changed: nobody is told
    EXPECT_EQ (changes.breakpoints, 1);
    // The generation goes up on this refresh too, although no property was written.
    EXPECT_EQ (generation.load(), 2);

    // Ten routes named p0 to p9 with a depth, then one with an empty id that the reader drops.
    juce::String ten = "[";
    for (int i = 0; i < 10; ++i)
        ten << (i > 0 ? "," : "") << R"({"paramId":"p)" << i << R"(","depth":0.25})";
    ten << R"(,{"paramId":"","amount":1}])";
    state.setProperty (kLfoRoutingProperty, ten, nullptr);
    state.setProperty (kLfoBreakpointsProperty, "{oops", nullptr);
    // The two setProperty calls above were counted as well; resetting here leaves only the writes
    // made by the refresh.
    changes = {};

    refreshLfoState (state, lfo, router, generation);
    EXPECT_EQ (lfoBreakpointsAsJson (state), lfoBreakpointsToJson (defaultLfoCycle()));
    const auto stored = modRoutingFromJson (lfoRoutingAsJson (state));
    ASSERT_EQ (stored.size(), 10u); // all ten stay in the text, normalised
    EXPECT_FLOAT_EQ (stored[9].amount, 0.5f);
    EXPECT_FALSE (lfoRoutingAsJson (state).contains ("depth"));
    ASSERT_EQ (router.assignments.size(), 8u); // only eight act
    // The router takes the first eight in stored order, p0 to p7.
    EXPECT_EQ (router.assignments[7].paramId, "p7");
    EXPECT_EQ (changes.routing, 1);

    // Normalised text must come out of a refresh unchanged, or each refresh would notify the
    // listeners again.
    changes = {};
    refreshLfoState (state, lfo, router, generation);
    EXPECT_EQ (changes.routing, 0);
    EXPECT_EQ (changes.breakpoints, 0);
    // The counter is declared after the host and so is destroyed before it; the tree must not keep
    // a pointer to it.
    state.removeListener (&changes);
}

// Run also under ThreadSanitizer: the exchanges race the audio thread's reads.
TEST (ModRoutingTest, MessageThreadExchangesWhileTheAudioThreadReads)
{
    BreakpointLfo lfo;
    ModRouter router;
    // Replaces the construction point, whose value 0 the reader thread would count as bad.
    lfo.setBreakpoints ({ { 0.0f, 1.0f, 0.0f, false } });
    // All points of a list share one y, so a whole list gives exactly 1 or -1 at any phase,
    // whatever the curves and holds. A segment mixed from both lists could give a value in
    // between.
    const std::vector<LfoBreakpoint> up { { 0.0f, 1.0f, 0.0f, false }, { 0.5f, 1.0f, 0.3f, true } };
    const std::vector<LfoBreakpoint> down { { 0.1f, -1.0f, 0.0f, false }, { 0.4f, -1.0f, 0.0f, false }, { 0.9f, -1.0f, 0.0f, false } };
    const std::vector<ModAssignment> three { { "a", 1.0f }, { "b", 1.0f }, { "c", 1.0f } };
    const std::vector<ModAssignment> eight (8, ModAssignment { "d", -1.0f });

    std::atomic<bool> done { false };
    std::atomic<int> badValues { 0 }, badRoutes { 0 }, reads { 0 };
    std::thread audio ([&] {
        double phase = 0.0;
        while (! done.load())
        {
            phase += 0.013;
            const float v = lfo.evaluate (phase);
            if (v != 1.0f && v != -1.0f)
                ++badValues;
            router.visit ([&] (const std::vector<ModAssignment>& routes) {
                float sum = 0.0f;
                // Reading paramId makes the loop touch the string as well as the amount. Whole
                // lists add up to 3 * 1 = 3 or 8 * -1 = -8, both exact in float.
                for (const auto& r : routes)
                    sum += r.amount * (r.paramId.isEmpty() ? 0.0f : 1.0f);
                // An empty list is accepted because the audio thread may visit the router before
                // the first install.
                if (! routes.empty() && sum != 3.0f && sum != -8.0f)
                    ++badRoutes;
                ++reads;
            });
        }
    });
    // Goes on past 20000 exchanges until 1000 visits have happened, so a thread that starts late
    // still overlaps with the swaps.
    for (int i = 0; i < 20000 || reads.load() < 1000; ++i)
    {
        lfo.setBreakpoints (i % 2 ? up : down);
        router.install (i % 2 ? three : eight);
    }
    // The thread uses the LFO, the router and the counters by reference, so it must be joined
    // before they are checked or destroyed.
    done = true;
    audio.join();
    EXPECT_EQ (badValues.load(), 0);
    EXPECT_EQ (badRoutes.load(), 0);
}
