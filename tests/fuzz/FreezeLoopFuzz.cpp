// A frozen loop inside a host session record. An input that starts with "Z" is a loop: its
// next 7 bytes choose the attributes and the rest is the stored content, compressed here into
// data, so the fuzzer reaches the record and buffer reads behind zlib. An input that starts
// with the record's magic is handed over as it is; any other is wrapped as the record's text.
// Every FreezeLoop child must leave the tree; a loop that reads must hold only clamped values,
// save again into one that reads the same, and replay in an engine without a fault.

#include "fuzz/HostRecordInput.h"
#include "shared/grain/FreezeLoopKeeper.h"
#include "shared/grain/FreezeState.h"
#include "shared/plugin/PluginState.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
using vx::dsp::Grainer;
using vx::grain::FreezeLoopKeeper;

constexpr double kEngineRate = 8000.0;

void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

juce::MemoryBlock loopRecord (const uint8_t* data, size_t size)
{
    uint8_t head[7] {};
    std::memcpy (head, data, std::min<size_t> (size, 7));
    const int bufferSize = 4 + ((head[0] | head[1] << 8) % 2000);
    const int envSize = 1 + head[2] % (bufferSize / 64 + 2);
    const int length = 1 + ((head[3] | head[4] << 8) % bufferSize);
    const int spawns = head[5] % 48;

    juce::MemoryOutputStream zipped;
    {
        juce::GZIPCompressorOutputStream zip (zipped, 6, 15);
        if (size > 7)
            zip.write (data + 7, size - 7);
    }

    juce::XmlElement root ("PARAMETERS");
    auto* loop = root.createNewChildElement ("FreezeLoop");
    loop->setAttribute ("version", 1);
    loop->setAttribute ("sampleRate", (head[6] & 1) != 0 ? 44100.0 : kEngineRate);
    loop->setAttribute ("bufferSize", bufferSize);
    loop->setAttribute ("envSize", envSize);
    loop->setAttribute ("length", length);
    loop->setAttribute ("phase", (head[6] & 2) != 0 ? -1.0 : head[6] * 0.25);
    loop->setAttribute ("spawns", spawns);
    loop->setAttribute ("data", zipped.getMemoryBlock().toBase64Encoding());

    juce::MemoryBlock record;
    vx::plugin::writeHostRecord (root, record);
    return record;
}

void checkClamped (const Grainer::LoopSnapshot& loop, double anchor)
{
    check (loop.sampleRate >= 8000.0 && loop.sampleRate <= 400000.0);
    check (loop.bufferSize >= 1 && loop.bufferSize <= vx::grain::freeze_state::kMaxBufferSize);
    check (loop.audio.size() == (size_t) loop.bufferSize);
    check (! loop.levels.empty() && loop.levels.size() == loop.notes.size());
    check (loop.length >= 1);
    check (loop.spawns.size() <= (size_t) Grainer::kSpawnLog);
    check (anchor == -1.0 || (std::isfinite (anchor) && anchor >= 0.0));
    for (size_t k = 0; k < loop.spawns.size(); ++k)
    {
        const auto& r = loop.spawns[k];
        check (k == 0 || loop.spawns[k - 1].time <= r.time);
        check ((std::int32_t) r.time >= 0 && (std::int32_t) r.time < loop.length);
        check (r.writePos >= 0 && r.writePos < loop.bufferSize);
        check (r.onsetPos >= -1 && r.onsetPos < loop.bufferSize);
        check (r.samplesSinceOnset >= 0 && r.samplesSinceOnset <= loop.bufferSize);
        check (r.stretchOffset >= 0.0 && r.stretchOffset <= loop.bufferSize);
        check (std::isfinite (r.peakLevel) && r.peakLevel >= 0.0f);
        check (std::isfinite (r.modPhase) && std::isfinite (r.ppq));
    }
    for (float x : loop.audio)
        check (std::isfinite (x) && std::abs (x) <= 64.0f);
    for (float x : loop.levels)
        check (x >= 0.0f && x <= 64.0f);
    for (auto x : loop.notes)
        check (x >= -1 && x <= 11);
}

Grainer& engine()
{
    static Grainer* g = [] {
        // A busy cloud whose pitch choice reads the loop's notes.
        auto* e = new Grainer();
        e->prepare (kEngineRate);
        e->density = 60.0f;
        e->pitchLow = 20.0f;
        e->pitchHigh = 30.0f;
        e->pitchMix = 0.5f;
        e->mod = 0.4f;
        e->feedback = 0.3f;
        e->updateDerived();
        e->updateIntervalNorm();
        return e;
    }();
    return *g;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto record = size >= 1 && data[0] == 'Z' ? loopRecord (data + 1, size - 1) : vx::fuzz::hostRecordFrom (data, size);

    auto root = vx::plugin::readHostRecord (record.getData(), (int) record.getSize());
    if (root == nullptr)
        return 0;

    // As stored, then at the engine's rate.
    auto restored = FreezeLoopKeeper::takeFreezeLoop (*root, 0.0);
    for (auto* child : root->getChildIterator())
        check (! child->getTagName().equalsIgnoreCase ("FreezeLoop"));
    if (! restored.ok)
        return 0;
    checkClamped (restored.loop, restored.anchorPpq);

    const auto saved = vx::grain::freeze_state::toXml (restored.loop, restored.anchorPpq);
    Grainer::LoopSnapshot again;
    double anchor = 0.0;
    check (vx::grain::freeze_state::fromXml (*saved, again, anchor)); // a loop we saved would not load
    check (again.audio == restored.loop.audio && again.levels == restored.loop.levels
           && again.notes == restored.loop.notes && again.spawns.size() == restored.loop.spawns.size()
           && anchor == restored.anchorPpq);

    Grainer::LoopSnapshot converted;
    if (! Grainer::convertLoop (restored.loop, kEngineRate, converted))
        return 0;
    auto& g = engine();
    g.reset();
    g.setFreeze (true);
    check (g.installLoop (converted));
    float in[256] {}, l[256], r[256];
    Grainer::Transport t;
    t.quartersPerSample = 2.0 / kEngineRate;
    for (int b = 0; b < 4; ++b)
        g.process (in, in, l, r, 256, t);
    g.setFreeze (false);
    return 0;
}
