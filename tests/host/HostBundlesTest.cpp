// Loads the built fixture bundles through JUCE's VST3 and LV2 hosting, as a DAW would.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
juce::File bundle (const char* format)
{
    return juce::File (QUILLMERE_PLUGIN_DIR).getChildFile (juce::String ("QuillmereFixture.") + format);
}

class HostBundles : public ::testing::TestWithParam<const char*>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto plugin = vx::host::loadPlugin (bundle (GetParam()), 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    static float value (juce::AudioPluginInstance& p, const char* id) { return vx::host::findParameter (p, id)->getValue(); }

    // LV2 lists presets in lilv's order, not the plug-in's program order.
    static int programNamed (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (int i = 0; i < p.getNumPrograms(); ++i)
            if (p.getProgramName (i) == name)
                return i;
        return -1;
    }
};
} // namespace

TEST_P (HostBundles, LoadsAndProcesses)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Quillmere Fixture");
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    for (auto* id : { "gain", "freq", "mix", "on", "mode" })
        EXPECT_NE (vx::host::findParameter (*plugin, id), nullptr) << id;
    EXPECT_EQ (plugin->getNumPrograms(), 3); // the factory presets that load
    EXPECT_GE (programNamed (*plugin, "Init"), 0);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) i));
    const auto expected = buffer.getSample (0, 100) * 0.5f; // default gain
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 100), expected, 1e-6);
    EXPECT_NEAR (buffer.getSample (1, 100), expected, 1e-6);
}

TEST_P (HostBundles, StateRestoresInAFreshInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    vx::host::findParameter (*first, "gain")->setValueNotifyingHost (0.2f);
    vx::host::findParameter (*first, "mode")->setValueNotifyingHost (1.0f);
    vx::host::settle (*first, 512);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    vx::host::settle (*second, 512);
    EXPECT_NEAR (value (*second, "gain"), 0.2f, 1e-6);
    EXPECT_NEAR (value (*second, "mode"), 1.0f, 1e-6);

    // Garbage from the host is ignored.
    const char junk[] = "VC2!\xff\xff\xff\x7f<PARAMETERS>";
    second->setStateInformation (junk, (int) sizeof (junk));
    vx::host::settle (*second, 512);
    EXPECT_NEAR (value (*second, "gain"), 0.2f, 1e-6);
}

TEST_P (HostBundles, ProgramChangeLoadsAFactoryPreset)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const int warm = programNamed (*plugin, "Warm");
    ASSERT_GE (warm, 0);
    plugin->setCurrentProgram (warm);
    vx::host::settle (*plugin, 512);
    // JUCE's VST3 client changes programs on the message thread, when the host flushes
    // parameters to the edit controller: on a timer, or at once when it reads the state.
    juce::MemoryBlock flush;
    plugin->getStateInformation (flush);
    vx::host::settle (*plugin, 512);
    EXPECT_NEAR (value (*plugin, "gain"), 0.25f, 1e-6);
    EXPECT_EQ (plugin->getCurrentProgram(), warm);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostBundles, ::testing::Values ("vst3", "lv2"));

//==============================================================================
// Every product's own bundles, in both formats.
namespace
{
struct BundleProduct
{
    const char* bundle;
    const char* name;
    int parameters; // the layout's, without the bypass both wrappers add
    std::vector<const char*> ids;
    // Normalised values set, saved and restored in a fresh instance.
    std::vector<std::pair<const char*, float>> state;
    const char* programProbe; // a parameter a program change must leave alone
    bool latent = true;       // the product reports a latency above 0 (else exactly 0)
    // Normalised values of a fresh instance's "Init" where they differ from the defaults
    // (of linear ranges: an LV2 host normalises over the declared ends alone).
    std::vector<std::pair<const char*, float>> start = {};
};

const BundleProduct kBundleProducts[] = {
    { "QuillmereHalden",
      "Quillmere Halden",
      222,
      { "on", "ingain", "chain.order", "dly.ltime", "rev.spring.amp", "eq.b8.q" },
      { { "ingain", 0.25f }, { "chain.order", 1.0f }, { "mod.engine", 0.6f }, { "dly.fb", 0.3f }, { "rev.on", 0.0f }, { "eq.b3.freq", 0.7f } },
      "dly.fb" },
    { "QuillmereWavern",
      "Quillmere Wavern",
      63,
      { "on", "engine", "tape.sat", "pitch.rate", "filter.split.hi", "level" },
      { { "engine", 0.6f }, { "mix", 0.3f }, { "trem.sync", 1.0f }, { "filter.time", 0.7f }, { "tone", 0.2f }, { "phase.split.lo", 0.4f } },
      "mix" },
    { "QuillmereVaulta",
      "Quillmere Vaulta",
      42,
      { "on", "engine", "space.octave", "studio.predelay", "simple.split.hi", "spring.amp" },
      { { "engine", 0.0f }, { "mix", 0.6f }, { "space.octave", 0.5f }, { "studio.decay", 0.7f }, { "tone", 0.2f }, { "spring.amp", 1.0f } },
      "mix",
      false },
    { "QuillmereGrittle",
      "Quillmere Grittle",
      52,
      { "on", "engine", "crush.bits", "cmp.automakeup", "level", "cmp.split.hi" },
      { { "engine", 0.75f }, { "mix", 0.3f }, { "ring.mode", 1.0f }, { "cmp.attack", 0.7f }, { "tone", 0.2f }, { "rust.split.lo", 0.4f } },
      "mix",
      false },
    { "QuillmereReflet",
      "Quillmere Reflet",
      16,
      { "ltime", "rtime", "sync", "timeunit", "dtype", "hicut", "ingain", "outgain", "on" },
      { { "sync", 0.0f }, { "ltime", 0.2f }, { "rtime", 0.9f }, { "dtype", 1.0f }, { "ingain", 0.4f }, { "hicut", 0.3f } },
      "fb",
      false,
      { { "dtype", 0.5f }, { "ltime", 0.5802874f }, { "mix", 0.294f } } },
    { "QuillmerePollex",
      "Quillmere Pollex",
      94,
      { "on", "size", "density", "shapefamily", "eq.b8.q", "offset", "loopsync" },
      { { "density", 0.9f }, { "stereo", 0.3f }, { "scale", 0.75f }, { "delon", 1.0f }, { "eq.b3.freq", 0.7f }, { "lforate", 0.6f } },
      "dmix" },
};

class ProductBundles : public ::testing::TestWithParam<std::tuple<const BundleProduct*, const char*>>
{
protected:
    static constexpr int kBlock = 512;

    static const BundleProduct& product() { return *std::get<0> (GetParam()); }
    static juce::String format() { return std::get<1> (GetParam()); }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto plugin = vx::host::loadPlugin (juce::File (QUILLMERE_PLUGIN_DIR).getChildFile (juce::String (product().bundle) + "." + format()),
                                            48000.0, kBlock, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    static juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& p, const char* id)
    {
        auto* found = vx::host::findParameter (p, id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output;
        output.makeCopyOf (input);
        juce::MidiBuffer midi;
        for (int start = 0; start + kBlock <= output.getNumSamples(); start += kBlock)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, kBlock);
            plugin.processBlock (block, midi);
        }
        return output;
    }

    static juce::AudioBuffer<float> noise (int samples)
    {
        juce::AudioBuffer<float> b (2, samples);
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
        return b;
    }
};
} // namespace

TEST_P (ProductBundles, LoadsWithItsParametersAndProcessesFinite)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), product().name);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    // The layout's parameters and the bypass that both wrappers add.
    EXPECT_EQ (plugin->getParameters().size(), product().parameters + 1);
    for (auto* id : product().ids)
        EXPECT_NE (vx::host::findParameter (*plugin, id), nullptr) << id;
    // LV2 reports latency through a port that only a block updates.
    vx::host::settle (*plugin, kBlock);
    if (product().latent)
    {
        EXPECT_GT (plugin->getLatencySamples(), 0);
    }
    else
    {
        EXPECT_EQ (plugin->getLatencySamples(), 0);
    }
    if (format() == "vst3")
    {
        EXPECT_GT (plugin->getTailLengthSeconds(), 0.0);
    }

    const auto output = render (*plugin, noise (94 * kBlock));
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << c << " " << i;
            peak = std::max (peak, std::abs (output.getSample (c, i)));
        }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LE (peak, 1000.0f);
}

TEST_P (ProductBundles, TheHostSeesTheValuesAFreshInstanceStartsWith)
{
    // JUCE's LV2 client starts listening only after the constructor has loaded "Init".
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    vx::host::settle (*plugin, kBlock);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    for (const auto& [id, value] : product().start)
        EXPECT_NEAR (parameter (*plugin, id).getValue(), value, 1e-5) << id;
}

TEST_P (ProductBundles, EffectOffIsTheInputDelayedByTheReportedLatency)
{
    // The effect switch, and the host's one bypass, which the plug-in owns outside its tree.
    for (const bool hostBypass : { false, true })
    {
        SCOPED_TRACE (hostBypass ? "host bypass" : "effect off");
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        auto* bypass = plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        EXPECT_EQ (std::count_if (plugin->getParameters().begin(), plugin->getParameters().end(),
                                  [] (auto* p) { return p->getName (64) == "Bypass"; }),
                   1);
        if (hostBypass)
            bypass->setValueNotifyingHost (1.0f);
        else
            parameter (*plugin, "on").setValueNotifyingHost (0.0f);
        // Silence until the switch has ramped down: a delay lets the echoes of whatever
        // entered before ring out.
        for (int block = 0; block < 8; ++block)
            vx::host::settle (*plugin, kBlock);
        // A format may deliver the latency report through the message loop.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        const int latency = plugin->getLatencySamples();
        ASSERT_EQ (latency > 0, product().latent);
        const auto input = noise (94 * kBlock);
        const auto output = render (*plugin, input);
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 2048; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.getSample (c, i) - input.getSample (c, i - latency)));
        EXPECT_EQ (worst, 0.0f);
    }
}

TEST_P (ProductBundles, StateRestoresInAFreshInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    for (const auto& [id, value] : product().state)
        parameter (*first, id).setValueNotifyingHost (value);
    vx::host::settle (*first, kBlock);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    vx::host::settle (*second, kBlock);
    for (const auto& [id, value] : product().state)
        EXPECT_NEAR (parameter (*second, id).getValue(), parameter (*first, id).getValue(), 1e-6) << id;
}

TEST_P (ProductBundles, OneProgramThatChangesNothing)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const char* probe = product().programProbe;
    parameter (*plugin, probe).setValueNotifyingHost (0.3f);
    vx::host::settle (*plugin, kBlock);
    const float before = parameter (*plugin, probe).getValue();
    EXPECT_LE (plugin->getNumPrograms(), 1); // VST3 lists no programs for a single one
    plugin->setCurrentProgram (0);
    vx::host::settle (*plugin, kBlock);
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    EXPECT_NEAR (parameter (*plugin, probe).getValue(), before, 1e-6);
}

INSTANTIATE_TEST_SUITE_P (Products, ProductBundles,
                          ::testing::Combine (::testing::ValuesIn ([] {
                                                  std::vector<const BundleProduct*> all;
                                                  for (const auto& p : kBundleProducts)
                                                      all.push_back (&p);
                                                  return all;
                                              }()),
                                              ::testing::Values ("vst3", "lv2")),
                          [] (const auto& info)
                          { return juce::String (std::get<0> (info.param)->bundle).toStdString() + "_" + std::get<1> (info.param); });

// The reverb's tail follows its engine as a VST3 host reads it, in samples at its rate,
// after the block that pushed the change (LV2 has no tail report).
TEST (VaultaBundle, TailAsTheHostReadsItFollowsTheEngine)
{
    juce::String error;
    auto plugin = vx::host::loadPlugin (juce::File (QUILLMERE_PLUGIN_DIR).getChildFile ("QuillmereVaulta.vst3"), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    vx::host::settle (*plugin, 512);
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 3.7, 1.0e-4); // Studio, at "Init"

    struct Case
    {
        const char* what;
        const char* id;
        float normalised;
        double seconds;
    };
    const Case cases[] = {
        { "Spring", "engine", 0.0f, 2.49 },
        { "Spring with the amp", "spring.amp", 1.0f, 6.234 },
        { "Shimmer", "engine", 1.0f / 3.0f, 19.6 },
        { "Simple", "engine", 1.0f, 2.0981 },
        { "Studio again", "engine", 2.0f / 3.0f, 3.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vx::host::findParameter (*plugin, c.id)->setValueNotifyingHost (c.normalised);
        vx::host::settle (*plugin, 512);
        EXPECT_NEAR (plugin->getTailLengthSeconds(), c.seconds, 1.0e-4);
    }
}

//==============================================================================
// VST3 session chunks as a host keeps them: the plug-in's record, then JUCE's trailer.
namespace
{
struct SavedValue
{
    const char* id;
    float normalised;
};

struct Product
{
    const char* name;
    // What the older session in tests/host/states holds (saved by a build whose wrapper
    // added its bypass record after the plug-in's state).
    std::vector<SavedValue> saved;
};

const Product kProducts[] = {
    { "QuillmereFixture", { { "gain", 0.2f }, { "mode", 1.0f } } },
    { "QuillmereHalden", { { "dly.fb", 0.3f }, { "ingain", 0.25f }, { "chain.order", 12.0f / 23.0f } } },
};

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const char* product)
{
    juce::String error;
    auto plugin = vx::host::loadPlugin (juce::File (QUILLMERE_PLUGIN_DIR).getChildFile (juce::String (product) + ".vst3"), 48000.0,
                                        512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

juce::MemoryBlock olderSession (const char* product)
{
    juce::MemoryBlock chunk;
    juce::File (QUILLMERE_STATE_DIR).getChildFile (juce::String (product) + "-bypass-record.vst3state").loadFileAsData (chunk);
    return chunk;
}

// JUCE's VST3 hosting keeps the component's chunk as base64 inside its own XML.
juce::MemoryBlock componentChunk (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state, chunk;
    plugin.getStateInformation (state);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());
    return chunk;
}

void restoreComponentChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (state, data);
    plugin.setStateInformation (data.getData(), (int) data.getSize());
    vx::host::settle (plugin, 512);
}

/** Every position of a small chunk; of a large one the header, the last 128 bytes (the
    end of the record, the zero byte and JUCE's trailer) and every 97th byte between. */
std::vector<size_t> positionsToFlip (size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    // Each forked restore is several times slower under the sanitizers: there every third
    // of these positions, and still every byte of the trailer's length and name.
    constexpr size_t stride = 3;
#else
    constexpr size_t stride = 1;
#endif
    std::vector<size_t> positions;
    for (size_t i = 0; i < size; ++i)
        if (i + 32 >= size || ((size <= 1024 || i < 16 || i + 128 >= size || i % 97 == 0) && i % stride == 0))
            positions.push_back (i);
    return positions;
}

/** Restores the chunk with one byte changed, a few changes at each position, each in a
    forked child of this host: a crash or a hang there is a failure, not the test's end. */
juce::StringArray restoresThatFailed (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk, int& cases)
{
    juce::StringArray failed;
    for (const size_t position : positionsToFlip (chunk.getSize()))
        for (const unsigned char change : { 0xffu, 0x80u, 0x01u })
        {
            auto damaged = chunk;
            static_cast<unsigned char*> (damaged.getData())[position] ^= change;
            ++cases;
            const pid_t child = ::fork();
            if (child == 0)
            {
                ::alarm (20);
                restoreComponentChunk (plugin, damaged);
                ::_exit (0);
            }
            int status = 0;
            ::waitpid (child, &status, 0);
            if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
                failed.add ("byte " + juce::String ((int) position) + " ^ " + juce::String::toHexString ((int) change)
                            + (WIFSIGNALED (status) ? ": signal " + juce::String (WTERMSIG (status)) : juce::String (": exit")));
        }
    return failed;
}

class Vst3Sessions : public ::testing::TestWithParam<Product>
{
};
} // namespace

TEST_P (Vst3Sessions, AnOlderSessionWithTheWrappersBypassRecordRestores)
{
    const auto& product = GetParam();
    const auto chunk = olderSession (product.name);
    ASSERT_GT (chunk.getSize(), 60u);
    auto plugin = loadVst3 (product.name);
    ASSERT_NE (plugin, nullptr);
    restoreComponentChunk (*plugin, chunk);
    for (const auto& saved : product.saved)
    {
        auto* p = vx::host::findParameter (*plugin, saved.id);
        ASSERT_NE (p, nullptr) << saved.id;
        EXPECT_NEAR (p->getValue(), saved.normalised, 1e-6) << saved.id;
    }
}

TEST_P (Vst3Sessions, NoFlippedByteCrashesTheRestore)
{
    const auto& product = GetParam();
    auto plugin = loadVst3 (product.name);
    ASSERT_NE (plugin, nullptr);
    // The chunk this build writes, and the older one with the wrapper's record in it.
    for (const auto& chunk : { componentChunk (*plugin), olderSession (product.name) })
    {
        ASSERT_GT (chunk.getSize(), 60u);
        int cases = 0;
        const auto failed = restoresThatFailed (*plugin, chunk, cases);
        EXPECT_TRUE (failed.isEmpty()) << failed.size() << " of " << cases << " restores failed: "
                                       << failed.joinIntoString (", ").substring (0, 2000);
    }
}

INSTANTIATE_TEST_SUITE_P (Products, Vst3Sessions, ::testing::ValuesIn (kProducts),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// What an LV2 host shows after setting a value is what the plug-in plays: the value a
// saved state brings back.
namespace
{
class Lv2Values : public ::testing::TestWithParam<Product>
{
};

std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const char* product)
{
    juce::String error;
    auto plugin = vx::host::loadPlugin (juce::File (QUILLMERE_PLUGIN_DIR).getChildFile (juce::String (product) + ".lv2"), 48000.0,
                                        512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** The values a host offers: every step of a listed parameter, else a few positions,
    0.87 among them (17.76 semitones on a plain -24..24 range). */
std::vector<float> hostValues (juce::AudioProcessorParameter& p)
{
    std::vector<float> values;
    for (const auto& label : p.getAllValueStrings())
        values.push_back (p.getValueForText (label));
    if (values.empty())
        values = { 0.0f, 0.1234f, 0.37f, 0.5f, 0.87f, 1.0f };
    return values;
}
} // namespace

TEST_P (Lv2Values, TheValueAHostSetsIsTheValueThatPlaysAndRestores)
{
    const auto& product = GetParam();
    auto host = loadLv2 (product.name);
    auto reloaded = loadLv2 (product.name);
    ASSERT_TRUE (host != nullptr && reloaded != nullptr);

    struct Tried
    {
        juce::AudioProcessorParameter* set;
        juce::AudioProcessorParameter* restored;
        std::vector<float> values;
    };
    std::vector<Tried> parameters;
    size_t rounds = 0;
    const auto& restoredParameters = reloaded->getParameters();
    for (int i = 0; i < host->getParameters().size(); ++i)
    {
        auto* p = host->getParameters()[i];
        if (p == host->getBypassParameter())
            continue; // a port of the host's, not in the state
        parameters.push_back ({ p, restoredParameters[i], hostValues (*p) });
        rounds = std::max (rounds, parameters.back().values.size());
    }
    ASSERT_FALSE (parameters.empty());

    juce::StringArray differ;
    for (size_t round = 0; round < rounds && differ.size() < 20; ++round)
    {
        for (auto& t : parameters)
            t.set->setValueNotifyingHost (t.values[round % t.values.size()]);
        vx::host::settle (*host, 512);
        juce::MemoryBlock state;
        host->getStateInformation (state);
        reloaded->setStateInformation (state.getData(), (int) state.getSize());
        vx::host::settle (*reloaded, 512);
        for (auto& t : parameters)
            if (std::abs (t.set->getValue() - t.restored->getValue()) > 1e-5f)
                differ.add (t.set->getName (64) + " shows " + t.set->getCurrentValueAsText() + " (" + juce::String (t.set->getValue(), 5)
                            + "), plays " + t.restored->getCurrentValueAsText() + " (" + juce::String (t.restored->getValue(), 5) + ")");
    }
    EXPECT_TRUE (differ.isEmpty()) << differ.joinIntoString ("; ");
}

INSTANTIATE_TEST_SUITE_P (Products, Lv2Values, ::testing::ValuesIn (kProducts),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** An empty user data folder for the plug-ins loaded while it lives. */
struct ScopedUserData
{
    ScopedUserData()
    {
        if (const char* p = std::getenv ("QUILLMERE_USER_DATA"))
            previous = p;
        folder.createDirectory();
        ::setenv ("QUILLMERE_USER_DATA", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedUserData()
    {
        if (previous.isEmpty())
            ::unsetenv ("QUILLMERE_USER_DATA");
        else
            ::setenv ("QUILLMERE_USER_DATA", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::createTempFile ("quillmere-user");
    juce::String previous;
};
} // namespace

// Ostin's machine settings (channel, controller numbers, keys) come from a file its
// constructor reads, before JUCE's LV2 client listens: the host must still see them, and a
// session that holds the same values must not leave the host on the declared defaults.
TEST (OstinBundles, AnLv2HostSeesTheMachineSettingsAFreshInstanceRead)
{
    const ScopedUserData userData;
    for (const auto& [product, name] : { std::pair { "QuillmereOstin", "Quillmere Ostin" }, { "QuillmereOstinFree", "Quillmere Ostin Free" } })
    {
        SCOPED_TRACE (product);
        const auto settings = userData.folder.getChildFile (name);
        ASSERT_TRUE (settings.createDirectory());
        // cc1 declares 74 as its default.
        ASSERT_TRUE (settings.getChildFile ("Settings.json").replaceWithText (R"({"channel":5,"cc1":66,"cc2":7,"keys":0})"));

        auto fresh = loadLv2 (product);
        ASSERT_NE (fresh, nullptr);
        auto* cc1 = vx::host::findParameter (*fresh, "cc1");
        ASSERT_NE (cc1, nullptr);
        vx::host::settle (*fresh, 512);
        EXPECT_NEAR (cc1->getValue(), 66.0f / 119.0f, 1e-5f);

        juce::MemoryBlock state;
        fresh->getStateInformation (state);
        auto reopened = loadLv2 (product);
        ASSERT_NE (reopened, nullptr);
        reopened->setStateInformation (state.getData(), (int) state.getSize());
        vx::host::settle (*reopened, 512);
        EXPECT_NEAR (vx::host::findParameter (*reopened, "cc1")->getValue(), 66.0f / 119.0f, 1e-5f);
    }
}

namespace
{
bool catchesSigterm (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("SigCgt:", 0) == 0)
            return (std::stoull (line.substr (7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    return false;
}
} // namespace

// The web view's host side sends SIGTERM to a child slow to quit, then waits until it sees
// a normal exit: a child that dies of the signal leaves the host's message thread spinning.
TEST (WebViewHelper, SigtermEndsItWithANormalExit)
{
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // An entry point that waits for ever, as a web view does until told to quit.
        ::execl (QUILLMERE_SUBPROCESS_HELPER, QUILLMERE_SUBPROCESS_HELPER, "libc.so.6", "pause", (char*) nullptr);
        ::_exit (127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! catchesSigterm (child) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ::kill (child, SIGTERM);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
}
