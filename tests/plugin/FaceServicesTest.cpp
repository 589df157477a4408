/*
 * Checks the services behind a plug-in's web interface and its input display: the remembered
 * theme, resizing by a corner grip, the relays for parameters and the input meter. Where a service
 * offers functions to the page, the test gets browser options from bridge() and calls the native
 * functions in them directly, so no page is loaded. The meter tests feed blocks of samples through
 * process() and then read the level and the strike count.
 */
#include "plugin/TestProcessor.h"

#include "shared/plugin/CornerResizer.h"
#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/InputMeter.h"
#include "shared/plugin/RelaySet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vx;

namespace
{
// Calls a registered function as the page would. The callback writes to local variables, so the
// function has to reply before it returns, and exactly once.
juce::var callNative (const juce::WebBrowserComponent::Options& options, const char* name, juce::Array<juce::var> args = {})
{
    juce::var reply;
    int replies = 0;
    options.getNativeFunctions().at (juce::Identifier (name)) (args, [&] (juce::var r)
                                                               {
                                                                   reply = r;
                                                                   ++replies;
                                                               });
    EXPECT_EQ (replies, 1) << name;
    return reply;
}

struct PlainEditor : juce::AudioProcessorEditor
{
    explicit PlainEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (400, 300); }
};
} // namespace

TEST (FaceState, RememberFaceThemeRules)
{
    struct Case
    {
        juce::Array<juce::var> args;
        juce::String stored;
    };
    const Case cases[] = {
        { { "dark" }, "dark" },
        { { "Dark" }, "" },
        { { juce::String::repeatedString ("a", 25) }, "" },
        { { "" }, "" },
        { { "high-contrast" }, "high-contrast" },
        { {}, "onyx" }, // no argument: unchanged
    };

    for (auto& c : cases)
    {
        plugin::FaceState face;
        // Starting from a theme that is already set tells a refused name, which clears it, from a
        // call without an argument, which leaves it.
        face.faceTheme = "onyx";
        const auto options = face.bridge ({});
        // The reply is true even when the name is refused, as for a capital letter or 25
        // characters.
        EXPECT_TRUE ((bool) callNative (options, "rememberFaceTheme", c.args));
        EXPECT_EQ (face.faceTheme, c.stored);
    }
}

TEST (CornerResizer, GripDragsGrowTheBottomRightCorner)
{
    test::TestProcessor processor;
    PlainEditor editor (processor);
    plugin::CornerResizer resizer (editor);
    const auto options = resizer.bridge ({});

    // Not host-resizable yet: nothing moves.
    EXPECT_TRUE ((bool) callNative (options, "cornerResizeStart"));
    EXPECT_TRUE ((bool) callNative (options, "cornerResizeDrag", { 50, 50 }));
    EXPECT_EQ (editor.getWidth(), 400);

    // A drag takes effect only once the editor is resizable; the limits set here stop it at 200 by
    // 150.
    resizer.constrainer.setSizeLimits (200, 150, 2000, 1500);
    editor.setConstrainer (&resizer.constrainer);
    editor.setResizable (true, false);

    struct Case
    {
        juce::Array<juce::var> delta;
        int width, height;
    };
    const Case cases[] = {
        { { 10.5, 3 }, 410, 303 }, // halves to even
        { { 11.5, 3 }, 412, 303 },
        { { 10 }, 400, 300 },      // one argument: nothing
        { { -1000, -1000 }, 200, 150 },
    };
    for (auto& c : cases)
    {
        // Deltas count from the size at the start of the drag, so each case begins again at 400 by
        // 300.
        editor.setSize (400, 300);
        callNative (options, "cornerResizeStart");
        callNative (options, "cornerResizeDrag", c.delta);
        callNative (options, "cornerResizeEnd");
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
    }

    // After the end a drag does nothing.
    callNative (options, "cornerResizeDrag", { 30, 30 });
    // Still the width the last case left behind, not one moved by 30.
    EXPECT_EQ (editor.getWidth(), 200);
}

TEST (CornerResizer, AspectRatioBindsOnlyGripDrags)
{
    plugin::CornerResizer::Constrainer c;
    c.setSizeLimits (100, 100, 4000, 4000);
    c.setFixedAspectRatio (2.0);

    juce::Rectangle<int> host (0, 0, 900, 300);
    // The last two flags say that the bottom and right edges are being dragged. Without keepAspect
    // the 900 by 300 asked for is kept, although the fixed ratio is 2.
    c.checkBounds (host, { 0, 0, 800, 400 }, {}, false, false, true, true);
    EXPECT_EQ (host, juce::Rectangle<int> (0, 0, 900, 300));

    c.keepAspect = true;
    juce::Rectangle<int> grip (0, 0, 900, 300);
    c.checkBounds (grip, { 0, 0, 800, 400 }, {}, false, false, true, true);
    EXPECT_DOUBLE_EQ ((double) grip.getWidth() / grip.getHeight(), 2.0);
    // The ratio itself is still stored after both calls, so ignoring it for the host does not lose
    // it.
    EXPECT_DOUBLE_EQ (c.getFixedAspectRatio(), 2.0);
}

TEST (CornerResizer, InsetDependsOnTheHost)
{
    using Host = juce::PluginHostType::HostType;
    const std::pair<Host, int> cases[] = {
        { Host::AppleGarageBand, 26 }, { Host::AppleLogic, 26 }, { Host::AppleMainStage, 26 },
        { Host::AbletonLive11, 0 },    { Host::Reaper, 0 },      { Host::UnknownHost, 0 },
    };
    for (auto [host, inset] : cases)
    {
        // The value is copied into a new variable because C++17 does not let a lambda capture a
        // structured binding directly.
        plugin::environment::setHostTypeForTesting ([host = host] { return host; });
        EXPECT_EQ (plugin::CornerResizer::inset(), inset);
    }
    // The override is shared by the whole program, so it has to be cleared or later tests would
    // see the last host.
    plugin::environment::setHostTypeForTesting ({});
}

TEST (RelaySet, OneRelayPerParameterByKind)
{
    test::TestProcessor processor;
    plugin::RelaySet relays (processor);
    ASSERT_EQ (relays.sliders.size(), 7u);
    ASSERT_EQ (relays.toggles.size(), 1u);
    ASSERT_EQ (relays.comboBoxes.size(), 1u);
    EXPECT_EQ (relays.sliders[0].parameterId, "gain");
    EXPECT_EQ (relays.toggles[0].parameterId, "on");
    EXPECT_EQ (relays.comboBoxes[0].parameterId, "mode");
    // -1 means that no control is being pointed at yet.
    EXPECT_EQ (relays.controlIndex.getControlParameterIndex(), -1);

    relays.addOptions ({});
    relays.attach (processor.parameters);
    // Attaching makes one attachment per relay, so the counts match those above.
    EXPECT_EQ (relays.sliderAttachments.size(), 7u);
    EXPECT_EQ (relays.toggleAttachments.size(), 1u);
    EXPECT_EQ (relays.comboBoxAttachments.size(), 1u);
}

TEST (InputMeter, LevelAndStrikes)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480; // 10 ms

    struct Case
    {
        const char* what;
        std::vector<float> blockPeaks; // per block: a click of this height, 0 = silence
        bool sustained;                // the whole block at that height instead
        int strikes;
    };
    // Each entry lasts 10 ms, so its index gives the time: a second hit at index 5 comes after 50
    // ms and is not counted, one at index 15 comes after 150 ms and is. A steady tone counts once,
    // at its start.
    const Case cases[] = {
        { "silence", std::vector<float> (50, 0.0f), false, 0 },
        { "a steady tone", std::vector<float> (50, 0.5f), true, 1 },
        { "two hits 50 ms apart", { 0.5f, 0, 0, 0, 0, 0.9f, 0, 0, 0, 0 }, false, 1 },
        { "two hits 150 ms apart", { 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.9f }, false, 2 },
        { "a hit exactly at the threshold", { 0.005f, 0, 0 }, false, 0 },
        // After 80 ms the reference has decayed to about 0.59 of 0.5: 0.4 is below 1.5 times that.
        { "a hit not above the decaying reference", { 0.5f, 0, 0, 0, 0, 0, 0, 0, 0.4f }, false, 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        plugin::InputMeter meter;
        meter.prepare (rate);
        std::vector<float> samples ((size_t) block);
        for (float p : c.blockPeaks)
        {
            std::fill (samples.begin(), samples.end(), c.sustained ? p : 0.0f);
            // A click is this single sample in a silent block; in a sustained block it repeats the
            // value already there.
            samples[10] = p;
            meter.process (samples.data(), nullptr, block);
        }
        EXPECT_EQ (meter.strikes.load(), c.strikes);
        if (c.strikes == 0)
        {
            // 0.005 is about -46 dBFS, below the -40 where the level scale starts, so the case at
            // the threshold must stay low as well.
            EXPECT_LT (meter.level.load(), 0.3f);
        }
    }
}

TEST (InputMeter, PeakFoundAnywhereInTheBlockAndNaNIgnored)
{
    // Blocks of 7: the loudest sample in the four-wide part or in the tail, on either
    // side, gives the same level as the peak alone; a NaN beside it changes nothing.
    struct Case
    {
        const char* what;
        int index;
        bool right;
        bool withNaN;
    };
    // Of the seven samples, indices 0 to 3 fill the four-wide part and 4 to 6 are the tail.
    const Case cases[] = { { "left, vector part", 1, false, false }, { "right, vector part", 3, true, false },
                           { "left, tail", 6, false, false },        { "right, tail", 4, true, false },
                           { "with a NaN", 5, true, true } };
    // The level depends on the block's peak and length only.
    plugin::InputMeter reference;
    reference.prepare (48000.0);
    const float alone[7] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f };
    reference.process (alone, nullptr, 7);
    ASSERT_GT (reference.level.load(), 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        plugin::InputMeter meter;
        meter.prepare (48000.0);
        // The other samples stay below 0.6 in size, and the peak is put in as -0.6, so the sign
        // must not matter.
        float left[7] = { 0.1f, -0.2f, 0.05f, 0.3f, 0.0f, -0.1f, 0.2f }, right[7] = { 0.0f, 0.1f, -0.3f, 0.2f, 0.1f, 0.0f, -0.25f };
        (c.right ? right : left)[c.index] = -0.6f;
        if (c.withNaN)
            left[2] = std::numeric_limits<float>::quiet_NaN();
        meter.process (left, right, 7);
        // Exact equality is intended: the same peak and block length must lead to the same
        // calculation.
        EXPECT_EQ (meter.level.load(), reference.level.load());
        EXPECT_EQ (meter.strikes.load(), reference.strikes.load());
    }
}

TEST (InputMeter, LevelScaleAndMonoInput)
{
    plugin::InputMeter mono, stereo;
    mono.prepare (48000.0);
    stereo.prepare (48000.0);
    std::vector<float> tone (4800, 0.5f);
    // 100 blocks of 10 ms make one second, enough for the level to settle near 0.85.
    for (int i = 0; i < 100; ++i)
    {
        mono.process (tone.data(), nullptr, 480);
        stereo.process (tone.data(), tone.data(), 480);
    }
    // The same tone on both sides must read as it does on one, so the channels are not added up.
    EXPECT_EQ (mono.level.load(), stereo.level.load());
    EXPECT_EQ (mono.strikes.load(), stereo.strikes.load());
    // 0.5 is about -6 dBFS: (−6 + 40) / 40.
    EXPECT_NEAR (mono.level.load(), (20.0f * std::log10 (0.5f) + 40.0f) / 40.0f, 1e-3);

    // A missing input and an empty block must both be accepted. Preparing again then clears the
    // level but keeps the strike count.
    mono.process (nullptr, nullptr, 480);
    mono.process (tone.data(), nullptr, 0);
    mono.prepare (44100.0);
    EXPECT_EQ (mono.level.load(), 0.0f);
    EXPECT_EQ (mono.strikes.load(), 1); // survives prepare
}
