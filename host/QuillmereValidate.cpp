// The host validation battery every bundle must pass: loads a .vst3 or .lv2 bundle
// through JUCE's hosting and checks it the way strict hosts and plug-in validators do.
//
//   quillmere_validate --plugin <bundle.vst3|bundle.lv2> [--layouts mono,stereo]
//       [--midi-effect] [--seed N] [--no-editor] [--max-allocations N]
//       [--trace-allocations N]   (prints the stacks of the first N counted allocations)
//       [--hold <parameter name>]...
//
// A held parameter keeps its start value through every check: a switch that makes other
// parameters follow one another (a mixer link) would otherwise change values the battery
// set on purpose. It is counted apart, and every other parameter is checked as usual.
// Prints one line per check (PASS, FAIL, SKIP or INFO) and a summary; exits 1 on any
// failure. Allocations the plug-in makes inside processBlock fail the run above
// --max-allocations (0 unless given).

#include "PluginHost.h"

#include "shared/dsp/Xorshift32.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <new>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Sanitizer runtimes own malloc and operator new: counting stays off in those builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VX_COUNT_ALLOCATIONS 0
#else
 #define VX_COUNT_ALLOCATIONS 1
#endif

//==============================================================================
// Allocation counting: every heap allocation made on a thread while it has counting
// switched on (only around processBlock on the audio thread) is counted, with the
// address it was called from, so a report can say where it came from.
namespace alloc
{
constexpr int kMaxSites = 64;
std::atomic<long long> total { 0 };
std::atomic<void*> sites[kMaxSites] {};
std::atomic<long long> siteCounts[kMaxSites] {};
thread_local bool counting = false;
std::atomic<int> backtracesLeft { 0 };

inline void note (void* caller) noexcept
{
    if (! counting)
        return;
    total.fetch_add (1, std::memory_order_relaxed);
    if (backtracesLeft.load (std::memory_order_relaxed) > 0)
    {
        // backtrace() may allocate itself the first time: counting is off meanwhile.
        --backtracesLeft;
        counting = false;
        void* frames[24];
        const int n = ::backtrace (frames, 24);
        static const char header[] = "allocation in processBlock:\n";
        (void) ::write (2, header, sizeof (header) - 1);
        ::backtrace_symbols_fd (frames, n, 2);
        counting = true;
    }
    for (int i = 0; i < kMaxSites; ++i)
    {
        void* expected = nullptr;
        if (sites[i].load (std::memory_order_relaxed) == caller
            || sites[i].compare_exchange_strong (expected, caller, std::memory_order_relaxed))
        {
            siteCounts[i].fetch_add (1, std::memory_order_relaxed);
            return;
        }
    }
}

struct Scope
{
    Scope() noexcept { counting = true; }
    ~Scope() { counting = false; }
};

void clear()
{
    total = 0;
    for (int i = 0; i < kMaxSites; ++i)
    {
        sites[i] = nullptr;
        siteCounts[i] = 0;
    }
}

/** The dynamic loader allocates a loaded module's thread-local block the first time a new
    thread touches it: once per thread, on the host's thread, not per block. */
bool isDynamicLoader (const Dl_info& info)
{
    return info.dli_fname != nullptr && juce::File (info.dli_fname).getFileName().startsWith ("ld-linux");
}

/** Allocations made by this program's own code (JUCE's hosting growing its queue of the
    plug-in's messages, for one) or by the loader for a new thread: the host's, not the
    plug-in's. */
long long hostOwn()
{
    Dl_info self {};
    if (dladdr ((void*) &clear, &self) == 0)
        return 0;
    long long count = 0;
    for (int i = 0; i < kMaxSites; ++i)
        if (auto* site = sites[i].load())
            if (Dl_info info {}; dladdr (site, &info) != 0 && (info.dli_fbase == self.dli_fbase || isDynamicLoader (info)))
                count += siteCounts[i].load();
    return count;
}

/** "file+0xoffset (symbol) xN" per call site, for finding the allocation with addr2line. */
juce::StringArray describeSites()
{
    juce::StringArray lines;
    for (int i = 0; i < kMaxSites; ++i)
        if (auto* site = sites[i].load())
        {
            Dl_info info {};
            juce::String where = juce::String::toHexString ((juce::pointer_sized_int) site);
            if (dladdr (site, &info) != 0 && info.dli_fname != nullptr)
            {
                where = juce::File (info.dli_fname).getFileName() + "+0x"
                        + juce::String::toHexString ((juce::pointer_sized_int) ((char*) site - (char*) info.dli_fbase));
                if (info.dli_sname != nullptr)
                    where << " (" << info.dli_sname << ")";
            }
            lines.add (where + " x" + juce::String (siteCounts[i].load()));
        }
    return lines;
}
} // namespace alloc

#if VX_COUNT_ALLOCATIONS
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

// JUCE's buffers allocate with malloc, so malloc is counted too. The plug-ins' own calls
// bind to these: the program's definitions come first in the global scope.
__attribute__ ((visibility ("default"))) void* malloc (size_t n)
{
    alloc::note (__builtin_return_address (0));
    return __libc_malloc (n);
}

__attribute__ ((visibility ("default"))) void* calloc (size_t count, size_t n)
{
    alloc::note (__builtin_return_address (0));
    return __libc_calloc (count, n);
}

__attribute__ ((visibility ("default"))) void* realloc (void* p, size_t n)
{
    alloc::note (__builtin_return_address (0));
    return __libc_realloc (p, n);
}
}

namespace
{
void* allocate (std::size_t n, void* caller)
{
    alloc::note (caller);
    return __libc_malloc (n == 0 ? 1 : n);
}

void* allocateAligned (std::size_t n, std::align_val_t a, void* caller)
{
    alloc::note (caller);
    return __libc_memalign ((size_t) a, n == 0 ? 1 : n);
}
} // namespace

#define VX_EXPORT __attribute__ ((visibility ("default")))
VX_EXPORT void* operator new (std::size_t n)
{
    if (auto* p = allocate (n, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}
VX_EXPORT void* operator new[] (std::size_t n)
{
    if (auto* p = allocate (n, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}
VX_EXPORT void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, __builtin_return_address (0)); }
VX_EXPORT void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, __builtin_return_address (0)); }
VX_EXPORT void* operator new (std::size_t n, std::align_val_t a)
{
    if (auto* p = allocateAligned (n, a, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}
VX_EXPORT void* operator new[] (std::size_t n, std::align_val_t a)
{
    if (auto* p = allocateAligned (n, a, __builtin_return_address (0)))
        return p;
    throw std::bad_alloc();
}
VX_EXPORT void operator delete (void* p) noexcept { __libc_free (p); }
VX_EXPORT void operator delete[] (void* p) noexcept { __libc_free (p); }
VX_EXPORT void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
VX_EXPORT void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
VX_EXPORT void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
VX_EXPORT void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
VX_EXPORT void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
VX_EXPORT void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
#endif

//==============================================================================
namespace
{
using Clock = std::chrono::steady_clock;

constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };
constexpr int kBlockSizes[] = { 32, 64, 128, 256, 512, 1024 };
constexpr int kSubBlock = 32;
// Noise of peak 0.5 through a plug-in in its default state stays below this.
constexpr float kPeakLimit = 16.0f;
// The products' output guards clamp every sample to this magnitude.
constexpr float kOutputBound = 1000.0f;

struct Options
{
    juce::File plugin;
    juce::StringArray layouts { "stereo" };
    bool midiEffect = false;
    bool editor = true;
    std::uint32_t seed = 0x5eed1234;
    long long maxAllocations = 0;
    juce::StringArray held;
};

enum class Format
{
    vst3,
    lv2
};

class Report
{
public:
    void pass (const juce::String& check, const juce::String& detail = {}) { print ("PASS", check, detail), ++passed; }
    void fail (const juce::String& check, const juce::String& detail) { print ("FAIL", check, detail), ++failed; }
    void skip (const juce::String& check, const juce::String& why) { print ("SKIP", check, why), ++skipped; }
    void info (const juce::String& check, const juce::String& detail) { print ("INFO", check, detail); }

    /** Passes when problems is empty, else fails with them. */
    void expect (const juce::String& check, const juce::StringArray& problems, const juce::String& detail = {})
    {
        if (problems.isEmpty())
            pass (check, detail);
        else
            fail (check, problems.joinIntoString ("; ").substring (0, 600));
    }

    int passed = 0, failed = 0, skipped = 0;

private:
    static void print (const char* status, const juce::String& check, const juce::String& detail)
    {
        std::cout << status << "  " << check;
        if (detail.isNotEmpty())
            std::cout << ": " << detail;
        std::cout << std::endl;
    }
};

/** Counts what must never leave a plug-in. */
struct SampleScan
{
    int nonFinite = 0, subnormal = 0, badMidi = 0;
    float peak = 0.0f;

    void scan (const juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        for (int c = 0; c < std::min (channels, buffer.getNumChannels()); ++c)
        {
            const auto* x = buffer.getReadPointer (c);
            for (int i = 0; i < samples; ++i)
            {
                if (! std::isfinite (x[i]))
                    ++nonFinite;
                else if (x[i] != 0.0f && std::fpclassify (x[i]) == FP_SUBNORMAL)
                    ++subnormal;
                else
                    peak = std::max (peak, std::abs (x[i]));
            }
        }
    }

    void scanMidi (const juce::MidiBuffer& midi, int samples)
    {
        for (const auto m : midi)
            if (m.samplePosition < 0 || m.samplePosition >= std::max (samples, 1) || m.numBytes <= 0
                || (m.data[0] & 0x80) == 0)
                ++badMidi;
    }

    juce::String problem() const
    {
        juce::StringArray p;
        if (nonFinite > 0)
            p.add (juce::String (nonFinite) + " non-finite samples");
        if (subnormal > 0)
            p.add (juce::String (subnormal) + " subnormal samples");
        if (badMidi > 0)
            p.add (juce::String (badMidi) + " MIDI events outside the block or malformed");
        return p.joinIntoString (", ");
    }
};

//==============================================================================
/** An X server of our own for the editor checks when there is none. */
class OwnXServer
{
public:
    ~OwnXServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
    }

    /** True when DISPLAY names a server, or one could be started. */
    bool ensure (juce::String& why)
    {
        if (const auto* d = std::getenv ("DISPLAY"); d != nullptr && *d != 0)
            return true;

        if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
        {
            why = "no DISPLAY and no Xvfb (scripts/setup.sh installs it)";
            return false;
        }

        // High display numbers: other programs (jalv in the JACK test) look for :0 even
        // without DISPLAY, and must not find a server that vanishes under them.
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            const int display = 200 + (int) ((::getpid() + attempt * 131) % 700);
            if (start (display))
            {
                ::setenv ("DISPLAY", (":" + std::to_string (display)).c_str(), 1);
                return true;
            }
        }
        why = "Xvfb did not start";
        return false;
    }

private:
    /** Starts Xvfb on the display; -displayfd tells when it is ready, and the pipe
        closes unread when the display is taken. The server dies with us even when an X
        error handler ends the program. */
    bool start (int display)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return false;
        const auto parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit (1);
            ::close (fds[0]);
            const int devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
            const auto name = ":" + std::to_string (display);
            const auto fdText = std::to_string (fds[1]);
            ::execl ("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-displayfd", fdText.c_str(), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp", (char*) nullptr);
            ::_exit (127);
        }
        ::close (fds[1]);
        if (pid < 0)
        {
            pid = 0;
            ::close (fds[0]);
            return false;
        }

        std::string number;
        char c = 0;
        while (::read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (fds[0]);
        if (! number.empty())
            return true;

        int status = 0;
        ::kill (pid, SIGTERM);
        ::waitpid (pid, &status, 0);
        pid = 0;
        return false;
    }

    pid_t pid = 0;
};

//==============================================================================
/** A playing transport at 120 bpm in 4/4, so tempo-synced and sequencing plug-ins run. */
class RunningPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto samples = position.load();
        const auto seconds = (double) samples / rate.load();
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (seconds * 2.0);
        info.setPpqPositionOfLastBarStart (std::floor (seconds * 2.0 / 4.0) * 4.0);
        info.setIsPlaying (playing.load());
        return info;
    }

    void prepare (double sampleRate) { rate = sampleRate; }
    /** A stopped transport stands still. */
    void advance (int samples)
    {
        if (playing.load())
            position.fetch_add (samples);
    }
    void setPlaying (bool shouldPlay) { playing = shouldPlay; }

private:
    std::atomic<juce::int64> position { 0 };
    std::atomic<double> rate { 48000.0 };
    std::atomic<bool> playing { true };
};

/** Which notes a MIDI stream leaves sounding: a note-on starts one, a note-off (or a note-on
    of velocity 0) ends it, all-notes-off and all-sound-off end a channel's. */
struct NoteTracker
{
    bool sounding[16][128] {};
    int noteOns = 0;

    void add (const juce::MidiBuffer& midi)
    {
        for (const auto m : midi)
        {
            if (m.numBytes < 3)
                continue;
            const int kind = m.data[0] & 0xF0, channel = m.data[0] & 0x0F, d1 = m.data[1] & 0x7F, d2 = m.data[2];
            if (kind == 0x90 && d2 > 0)
            {
                sounding[channel][d1] = true;
                ++noteOns;
            }
            else if (kind == 0x80 || kind == 0x90)
                sounding[channel][d1] = false;
            else if (kind == 0xB0 && (d1 == 123 || d1 == 120))
                std::fill (std::begin (sounding[channel]), std::end (sounding[channel]), false);
        }
    }

    juce::StringArray stillSounding() const
    {
        juce::StringArray notes;
        for (int c = 0; c < 16; ++c)
            for (int n = 0; n < 128; ++n)
                if (sounding[c][n])
                    notes.add ("note " + juce::String (n) + " on channel " + juce::String (c + 1));
        return notes;
    }
};

//==============================================================================
class Validator
{
public:
    explicit Validator (Options o) : options (std::move (o)), random (options.seed)
    {
        format = options.plugin.hasFileExtension ("lv2") ? Format::lv2 : Format::vst3;
    }

    int run()
    {
        const auto started = Clock::now();
        juce::String error;
        plugin = vx::host::loadPlugin (options.plugin, 44100.0, 512, error);
        if (plugin == nullptr)
        {
            report.fail ("load", error);
            return summary (started);
        }
        plugin->setPlayHead (&playHead);
        prepare (44100.0, 512);
        report.pass ("load", options.plugin.getFileName());

        collectParameters();
        defaultState = state();
        const std::pair<const char*, void (Validator::*)()> checks[] = {
            { "info", &Validator::checkInfo },
            { "accessors", &Validator::checkParameterAccessors },
            { "programs", &Validator::checkPrograms },
            { "audio", &Validator::checkAudio },
            { "rate changes", &Validator::checkRateChangesWithoutRelease },
            { "oversized", &Validator::checkOversizedBlock },
            { "automation", &Validator::checkAutomation },
            { "stop", &Validator::checkStopEndsNotes },
            { "layouts", &Validator::checkLayouts },
            { "state", &Validator::checkStateRoundTrip },
            { "state fuzz", &Validator::checkStateFuzz },
            { "parameter fuzz", &Validator::checkParameterFuzz },
            { "threads", &Validator::checkThreads },
        };
        for (auto& [name, check] : checks)
        {
            const auto before = alloc::total.load();
            (this->*check)();
            if (const auto n = alloc::total.load() - before; n > 0)
                allocationsByCheck << name << " " << n << ", ";
        }
        reportAllocations();
        checkEditor();

        plugin->releaseResources();
        plugin.reset();
        return summary (started);
    }

private:
    //==========================================================================
    // Helpers

    juce::String formatName() const { return format == Format::lv2 ? "LV2" : "VST3"; }

    int channels() const { return std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()); }

    void prepare (double rate, int block)
    {
        // No setRateAndBufferSizeDetails first: JUCE's VST3 hosting skips a prepare whose
        // rate and size it already holds.
        playHead.prepare (rate);
        plugin->prepareToPlay (rate, block);
        preparedBlock = block;
        storage.setSize (std::max (channels(), 1), std::max (block, 8192), false, false, true);
        midi.ensureSize (8192);
    }

    void fillNoise (int samples)
    {
        const int inputs = plugin->getTotalNumInputChannels();
        for (int c = 0; c < storage.getNumChannels(); ++c)
        {
            auto* x = storage.getWritePointer (c);
            for (int i = 0; i < samples; ++i)
                x[i] = c < inputs ? 0.5f * noise.nextBipolar() : 0.0f;
        }
    }

    /** Runs one block of `samples` from storage (already filled) and scans the outputs. */
    void processStored (int samples, SampleScan& scan, bool counted = true)
    {
        juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), channels(), 0, samples);
        midi.clear();
        if (options.midiEffect)
        {
            // Notes come in too, at the block's first and last samples.
            const int note = 48 + (int) (blocksProcessed % 24);
            const juce::uint8 on[3] { 0x90, (juce::uint8) note, 100 }, off[3] { 0x80, (juce::uint8) note, 0 };
            midi.addEvent (on, 3, 0);
            midi.addEvent (off, 3, std::max (samples - 1, 0));
        }
        if (counted)
        {
            const alloc::Scope counting;
            plugin->processBlock (view, midi);
        }
        else
        {
            plugin->processBlock (view, midi);
        }
        ++blocksProcessed;
        playHead.advance (samples);
        scan.scan (view, plugin->getTotalNumOutputChannels(), samples);
        scan.scanMidi (midi, samples);
    }

    void processNoise (int samples, SampleScan& scan, bool counted = true)
    {
        fillNoise (samples);
        processStored (samples, scan, counted);
    }

    void processSilence (int samples, SampleScan& scan)
    {
        storage.clear();
        processStored (samples, scan);
    }

    void settle()
    {
        SampleScan ignored;
        processSilence (std::min (preparedBlock, 64), ignored);
    }

    /** A block, then the message loop as a host runs it: JUCE's VST3 hosting hands
        parameter changes to the edit controller (where program changes act) on a 60 Hz
        timer. */
    void settleWithMessages()
    {
        settle();
        if (format == Format::vst3)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            juce::ignoreUnused (state()); // flushes what the timer has not sent yet
        }
        settle();
    }

    float nextUnit() { return random.nextFloat(); }

    /** A random value the parameter can hold exactly: a step for discrete ones. */
    float randomValueFor (juce::AudioProcessorParameter& p)
    {
        const int steps = p.getNumSteps();
        // An LV2 enumeration's steps lie at their own values, evenly or not.
        if (const auto labels = format == Format::lv2 && p.isDiscrete() ? p.getAllValueStrings() : juce::StringArray();
            labels.size() >= 2)
            return p.getValueForText (labels[random.nextInt (labels.size())]);
        if (p.isDiscrete() && steps >= 2 && steps < 100000)
            return (float) random.nextInt (steps) / (float) (steps - 1);
        return nextUnit();
    }

    void setParameter (juce::AudioProcessorParameter& p, float v)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (v);
        p.endChangeGesture();
    }

    std::vector<float> values() const
    {
        std::vector<float> v;
        for (auto* p : automatable)
            v.push_back (p->getValue());
        return v;
    }

    juce::StringArray differences (const std::vector<float>& expected, const std::vector<float>& actual, float tolerance) const
    {
        juce::StringArray problems;
        for (size_t i = 0; i < automatable.size() && i < expected.size() && i < actual.size(); ++i)
            if (! (std::abs (expected[i] - actual[i]) <= tolerance))
                problems.add (nameOf (*automatable[i]) + " " + juce::String (expected[i], 5) + " -> "
                              + juce::String (actual[i], 5));
        return problems;
    }

    static juce::String nameOf (juce::AudioProcessorParameter& p) { return "\"" + p.getName (64) + "\""; }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return block;
    }

    void setState (const juce::MemoryBlock& block)
    {
        plugin->setStateInformation (block.getData(), (int) block.getSize());
        settle();
    }

    /** The values the plug-in itself holds for a state. The host's copy of a value is what
        it last asked for, and JUCE's LV2 hosting keeps it when the plug-in snaps the value
        to its interval; a change from the defaults to the state reports the real ones. */
    std::vector<float> pluginValuesOf (const juce::MemoryBlock& block)
    {
        setState (defaultState);
        setState (block);
        return values();
    }

    void randomiseAll()
    {
        for (auto* p : automatable)
            setParameter (*p, randomValueFor (*p));
        settle();
        settle();
    }

    /** JUCE's VST3 client adds a program-change parameter ('prst') of its own when a
        plug-in has programs; it loads a program when set, so it is checked through the
        programs and not randomised with the others. */
    static bool isVst3ProgramParameter (juce::AudioProcessorParameter& p)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p);
        return hosted != nullptr && hosted->getParameterID() == juce::String (0x70727374);
    }

    void collectParameters()
    {
        for (auto* p : plugin->getParameters())
            if (format == Format::vst3 && isVst3ProgramParameter (*p))
                ++wrapperParameters;
            else if (isHeld (*p))
                ++heldParameters;
            else if (p->isAutomatable())
                automatable.push_back (p);
            else
                ++nonAutomatable;
    }

    bool isHeld (juce::AudioProcessorParameter& p) const { return options.held.contains (p.getName (1024)); }

    //==========================================================================
    void checkInfo()
    {
        juce::StringArray problems;
        const auto name = plugin->getName();
        if (name.trim().isEmpty())
            problems.add ("empty name");
        const auto latency = plugin->getLatencySamples();
        if (latency < 0)
            problems.add ("negative latency " + juce::String (latency));
        const auto tail = plugin->getTailLengthSeconds();
        if (! std::isfinite (tail) || tail < 0.0)
            problems.add ("tail " + juce::String (tail));

        const int in = plugin->getTotalNumInputChannels(), out = plugin->getTotalNumOutputChannels();
        if (options.midiEffect)
        {
            if (! plugin->acceptsMidi() || ! plugin->producesMidi())
                problems.add ("a MIDI effect must take and give MIDI");
        }
        else
        {
            if (out < 1 || plugin->getBusCount (false) < 1)
                problems.add ("no audio output");
        }

        juce::String detail;
        detail << "\"" << name << "\", latency " << latency << ", tail " << tail << " s, buses "
               << plugin->getBusCount (true) << " in (" << in << " ch) / " << plugin->getBusCount (false) << " out ("
               << out << " ch), midi " << (plugin->acceptsMidi() ? "in " : "") << (plugin->producesMidi() ? "out" : "")
               << ", " << (int) automatable.size() << " automatable parameters, " << nonAutomatable << " other"
               << (heldParameters > 0 ? ", " + juce::String (heldParameters) + " held" : juce::String());
        if (wrapperParameters > 0)
            detail << ", the VST3 client's program parameter";
        if (format == Format::lv2)
            detail << " (LV2 hosting reports no tail)";
        report.expect ("info", problems, detail);
    }

    void checkParameterAccessors()
    {
        juce::StringArray problems;
        int texts = 0, lv2Toggles = 0;
        for (auto* p : automatable)
        {
            const auto name = nameOf (*p);
            if (p->getName (1024).trim().isEmpty())
                problems.add ("parameter " + juce::String (p->getParameterIndex()) + " has no name");
            const auto def = p->getDefaultValue();
            if (! (def >= 0.0f && def <= 1.0f))
                problems.add (name + " default " + juce::String (def));
            const auto value = p->getValue();
            if (! (value >= 0.0f && value <= 1.0f))
                problems.add (name + " value " + juce::String (value));
            juce::ignoreUnused (p->getLabel());

            const int steps = p->getNumSteps();
            if (steps < 2)
                problems.add (name + " has " + juce::String (steps) + " steps");

            if (format == Format::lv2 && p->isBoolean())
            {
                // JUCE's LV2 hosting reads a toggle's text only as a number ("On" reads as 0).
                ++lv2Toggles;
                continue;
            }

            if (p->isDiscrete() && steps >= 2 && steps <= 4096)
            {
                const auto strings = p->getAllValueStrings();
                if (! strings.isEmpty() && strings.size() != steps)
                    problems.add (name + " lists " + juce::String (strings.size()) + " value strings for "
                                  + juce::String (steps) + " steps");
                // An LV2 enumeration places its steps at their own values, evenly or not:
                // each label must read back as a value that shows that label.
                if (format == Format::lv2 && ! strings.isEmpty())
                    for (const auto& label : strings)
                    {
                        ++texts;
                        const auto back = p->getValueForText (label);
                        if (const auto again = p->getText (back, 1024); again != label)
                            problems.add (name + " \"" + label + "\" reads back as " + juce::String (back, 5) + " \"" + again + "\"");
                    }
                else
                {
                    for (int i = 0; i < steps; ++i)
                    {
                        const auto v = (float) i / (float) (steps - 1);
                        const auto text = p->getText (v, 1024);
                        ++texts;
                        if (text.isEmpty())
                            problems.add (name + " has no text for step " + juce::String (i));
                        const auto back = p->getValueForText (text);
                        if (! (std::abs (back - v) <= 0.5f / (float) (steps - 1)))
                            problems.add (name + " step " + juce::String (i) + " \"" + text + "\" reads back as "
                                          + juce::String (back));
                    }
                }
            }
            else
            {
                for (auto v : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f, def })
                {
                    const auto text = p->getText (v, 1024);
                    ++texts;
                    if (text.isEmpty())
                    {
                        problems.add (name + " has no text for " + juce::String (v));
                        continue;
                    }
                    // Text to value and back must be stable: the text a host shows reads
                    // back as a value that shows the same text.
                    const auto back = p->getValueForText (text);
                    if (! (back >= 0.0f && back <= 1.0f))
                        problems.add (name + " \"" + text + "\" reads back as " + juce::String (back));
                    else if (const auto again = p->getText (back, 1024); again != text)
                        problems.add (name + " " + juce::String (v) + ": \"" + text + "\" -> " + juce::String (back, 5)
                                      + " -> \"" + again + "\"");
                }
            }
        }
        report.expect ("parameter accessors", problems,
                       juce::String ((int) automatable.size()) + " parameters, " + juce::String (texts)
                           + " texts read back"
                           + (lv2Toggles > 0 ? ", " + juce::String (lv2Toggles) + " LV2 toggles not read back" : juce::String()));
    }

    void checkPrograms()
    {
        const int count = plugin->getNumPrograms();
        if (count <= 1)
        {
            report.skip ("programs", juce::String (count) + " program");
            return;
        }

        juce::StringArray problems;
        for (int i = 0; i < count; ++i)
            if (plugin->getProgramName (i).trim().isEmpty())
                problems.add ("program " + juce::String (i) + " has no name");

        const auto original = plugin->getCurrentProgram();
        const auto originalState = state();
        const auto originalValues = values();

        // Every program twice, each time from random values: a program gives the same values
        // each time. One that does not load keeps the values before it, wherever the host
        // lists it (JUCE's LV2 hosting lists presets in lilv's order, which changes from
        // run to run).
        std::map<int, std::vector<float>> seen;
        for (int round = 0; round < 2; ++round)
            for (int index = 0; index < count; ++index)
            {
                // The host's bypass is no part of a program.
                for (auto* p : automatable)
                    if (p != plugin->getBypassParameter())
                        setParameter (*p, randomValueFor (*p));
                settleWithMessages();
                plugin->setCurrentProgram (index);
                settleWithMessages();
                if (plugin->getCurrentProgram() != index)
                    problems.add ("set program " + juce::String (index) + ", current is "
                                  + juce::String (plugin->getCurrentProgram()));
                const auto now = values();
                if (seen.count (index) == 0)
                    seen[index] = now;
                else
                    for (auto& d : differences (seen[index], now, 1.0e-5f))
                        problems.add ("program " + juce::String (index) + " again: " + d);
            }

        if (original >= 0 && original < count)
        {
            plugin->setCurrentProgram (original);
            settleWithMessages();
            if (plugin->getCurrentProgram() != original)
                problems.add ("could not go back to program " + juce::String (original));
        }
        setState (originalState);
        for (auto& d : differences (originalValues, values(), 1.0e-5f))
            problems.add ("restored state: " + d);

        report.expect ("programs", problems,
                       juce::String (count) + " programs, set " + juce::String (count * 2)
                           + " times from random values, current was " + juce::String (original) + ", restored");
    }

    //==========================================================================
    /** Noise and then silence through one prepared configuration. */
    juce::StringArray runNoiseAndSilence (double rate, int block, int totalSamples)
    {
        juce::StringArray problems;
        prepare (rate, block);
        SampleScan noiseScan, silenceScan;
        const int blocks = std::max (2, totalSamples / block);
        for (int b = 0; b < blocks; ++b)
        {
            // Hosts also send blocks shorter than the prepared size.
            const int n = (b % 3 == 2 && block > 1) ? 1 + random.nextInt (block) : block;
            processNoise (n, noiseScan);
        }
        for (int b = 0; b < blocks; ++b)
            processSilence (block, silenceScan);

        const auto where = juce::String (rate, 0) + " Hz / " + juce::String (block) + ": ";
        if (noiseScan.problem().isNotEmpty())
            problems.add (where + "noise gives " + noiseScan.problem());
        if (silenceScan.problem().isNotEmpty())
            problems.add (where + "silence gives " + silenceScan.problem());
        if (! options.midiEffect && noiseScan.peak > kPeakLimit)
            problems.add (where + "noise peak " + juce::String (noiseScan.peak));
        return problems;
    }

    void checkAudio()
    {
        for (auto rate : kRates)
        {
            juce::StringArray problems;
            const auto before = blocksProcessed;
            for (int block : kBlockSizes)
                problems.addArray (runNoiseAndSilence (rate, block, 4096));
            report.expect ("audio " + juce::String (rate, 0) + " Hz", problems,
                           "blocks 32..1024 (and shorter), noise and silence, " + juce::String (blocksProcessed - before)
                               + " blocks");
        }

        juce::StringArray problems;
        problems.addArray (runNoiseAndSilence (48000.0, 1, 512));
        problems.addArray (runNoiseAndSilence (48000.0, 8192, 16384));
        report.expect ("audio extreme blocks", problems, "48000 Hz, blocks of 1 and 8192");
    }

    void checkRateChangesWithoutRelease()
    {
        // Some hosts prepare again at a new rate without releasing first.
        juce::StringArray problems;
        for (auto rate : { 96000.0, 44100.0, 48000.0, 96000.0 })
            problems.addArray (runNoiseAndSilence (rate, 256, 1024));
        plugin->releaseResources();
        problems.addArray (runNoiseAndSilence (48000.0, 512, 2048));
        report.expect ("rate changes without release", problems, "96k, 44.1k, 48k, 96k, then release and 48k");
    }

    void checkOversizedBlock()
    {
        // Neither format lets a host exceed the prepared size: LV2 plug-ins here declare
        // buf-size:boundedBlockLength, and VST3's ProcessSetup::maxSamplesPerBlock is a
        // maximum that JUCE's VST3 client sizes its channel buffers by (a larger block
        // corrupts its heap before our code runs). Our processors still cut host blocks
        // into sub-blocks of the prepared size for hosts of other formats.
        report.skip ("block larger than prepared",
                     format == Format::lv2 ? "LV2 bounds the block length to the prepared maximum"
                                           : "VST3 bounds the block length to maxSamplesPerBlock");
    }

    void checkAutomation()
    {
        prepare (48000.0, 512);
        if (automatable.empty())
        {
            report.skip ("automation", "no automatable parameters");
            return;
        }
        const int subBlocks = 48000 / kSubBlock / 2; // half a second
        struct Change
        {
            juce::AudioProcessorParameter* parameter;
            float value;
        };
        std::vector<std::vector<Change>> changes ((size_t) subBlocks);
        for (auto& step : changes)
            for (int k = 1 + random.nextInt (4); --k >= 0;)
            {
                auto* p = automatable[(size_t) random.nextInt ((int) automatable.size())];
                step.push_back ({ p, randomValueFor (*p) });
            }
        auto run = [&] (int samplesPerStep, SampleScan& scan)
        {
            for (const auto& step : changes)
            {
                for (const auto& change : step)
                    setParameter (*change.parameter, change.value);
                processNoise (samplesPerStep, scan);
            }
        };

        const auto start = state();
        SampleScan scan;
        run (kSubBlock, scan);

        // Random values can make a plug-in loud in their own right (gains, resonant bands
        // and feedback at once): the same changes held for whole blocks show what the values
        // give, and changing them every sub-block must not add much to that. Released first,
        // as JUCE's VST3 hosting skips a prepare that changes nothing: what the first run
        // left in the plug-in must not count for the second.
        setState (start);
        plugin->releaseResources();
        prepare (48000.0, 512);
        SampleScan held;
        run (512, held);

        juce::StringArray problems;
        if (scan.problem().isNotEmpty())
            problems.add (scan.problem());
        if (held.problem().isNotEmpty())
            problems.add ("held: " + held.problem());
        if (! options.midiEffect)
        {
            if (std::max (scan.peak, held.peak) > kOutputBound)
                problems.add ("peak " + juce::String (std::max (scan.peak, held.peak)) + " beyond "
                              + juce::String (kOutputBound));
            if (scan.peak > kPeakLimit && scan.peak > 2.0f * held.peak)
                problems.add ("peak " + juce::String (scan.peak) + ", more than twice the " + juce::String (held.peak)
                              + " of the same changes held for blocks of 512");
        }
        report.expect ("automation", problems,
                       juce::String (subBlocks) + " sub-blocks of " + juce::String (kSubBlock)
                           + " with random changes before each, peak " + juce::String (scan.peak, 3)
                           + "; the same changes held for blocks of 512, peak " + juce::String (held.peak, 3));
        setState (defaultState);
    }

    /** A MIDI effect's notes must all end when the transport stops. */
    void checkStopEndsNotes()
    {
        if (! options.midiEffect)
        {
            report.skip ("notes end on stop", "not a MIDI effect");
            return;
        }
        prepare (48000.0, 512);
        NoteTracker notes;
        SampleScan scan;
        // Two seconds, then on until a note of the plug-in's own sounds (two more at most).
        for (int b = 0; b < 376; ++b)
        {
            processSilence (512, scan);
            notes.add (midi);
            if (b >= 188 && ! notes.stillSounding().isEmpty())
                break;
        }
        const int played = notes.noteOns, atStop = notes.stillSounding().size();
        playHead.setPlaying (false);
        for (int b = 0; b < 94; ++b)
        {
            processSilence (512, scan);
            notes.add (midi);
        }
        playHead.setPlaying (true);

        juce::StringArray problems;
        if (const auto left = notes.stillSounding(); ! left.isEmpty())
            problems.add ("still sounding a second after the stop: " + left.joinIntoString (", "));
        if (scan.problem().isNotEmpty())
            problems.add (scan.problem());
        report.expect ("notes end on stop", problems,
                       juce::String (played) + " note-ons in 2 to 4 s at 120 bpm with notes coming in, " + juce::String (atStop)
                           + " sounding when the transport stopped, none a second later");
        prepare (48000.0, 512);
    }

    //==========================================================================
    void checkLayouts()
    {
        if (options.midiEffect)
        {
            report.skip ("bus layouts", "MIDI effect");
            return;
        }

        const auto original = plugin->getBusesLayout();
        struct Candidate
        {
            const char* name;
            juce::AudioChannelSet in, out;
        };
        const Candidate candidates[] = { { "mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
                                         { "stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
                                         { "mono-stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() } };

        for (auto& c : candidates)
        {
            const bool allowed = options.layouts.contains (c.name);
            auto layout = original;
            if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
                break;
            layout.inputBuses.getReference (0) = c.in;
            layout.outputBuses.getReference (0) = c.out;

            if (format == Format::lv2 && layout != original)
            {
                // An LV2 plug-in has fixed ports: JUCE's LV2 client offers only the default layout.
                report.skip (juce::String ("layout ") + c.name, "LV2 ports fix the layout to the default");
                continue;
            }

            const auto check = juce::String ("layout ") + c.name;
            plugin->releaseResources();
            const bool supported = plugin->checkBusesLayoutSupported (layout) && plugin->setBusesLayout (layout);
            if (supported != allowed)
            {
                report.fail (check, allowed ? "refused, though the product allows it" : "accepted, though not allowed");
                plugin->setBusesLayout (original);
                prepare (48000.0, 512);
                continue;
            }
            if (! supported)
            {
                report.pass (check, "refused, as it should be");
                prepare (48000.0, 512);
                continue;
            }
            auto problems = runNoiseAndSilence (48000.0, 512, 4096);
            if (plugin->getTotalNumInputChannels() != c.in.size() || plugin->getTotalNumOutputChannels() != c.out.size())
                problems.add ("channels " + juce::String (plugin->getTotalNumInputChannels()) + "/"
                              + juce::String (plugin->getTotalNumOutputChannels()));
            report.expect (check, problems, "accepted and processed");
            plugin->releaseResources();
            plugin->setBusesLayout (original);
        }

        // Every bus but the main ones disabled.
        const int extraIn = plugin->getBusCount (true) - 1, extraOut = plugin->getBusCount (false) - 1;
        if (extraIn <= 0 && extraOut <= 0)
            report.skip ("non-main buses disabled", "no non-main buses");
        else
        {
            auto layout = original;
            for (int i = 1; i < layout.inputBuses.size(); ++i)
                layout.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();
            for (int i = 1; i < layout.outputBuses.size(); ++i)
                layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
            plugin->releaseResources();
            if (! plugin->setBusesLayout (layout))
                report.fail ("non-main buses disabled", "layout refused");
            else
                report.expect ("non-main buses disabled", runNoiseAndSilence (48000.0, 512, 4096),
                               juce::String (extraIn) + " input and " + juce::String (extraOut) + " output buses off");
            plugin->releaseResources();
            plugin->setBusesLayout (original);
        }
        prepare (48000.0, 512);
    }

    //==========================================================================
    void checkStateRoundTrip()
    {
        prepare (48000.0, 512);
        juce::StringArray problems;
        randomiseAll();
        const auto requested = values();
        const auto saved = state();
        if (saved.isEmpty())
            problems.add ("empty state");

        const auto expected = pluginValuesOf (saved);
        for (auto& d : differences (requested, expected, 0.02f))
            problems.add ("not as set: " + d);

        randomiseAll();
        setState (saved);
        settle();
        for (auto& d : differences (expected, values(), 1.0e-4f))
            problems.add (d);
        const auto again = state();
        if (again != saved)
            problems.add ("state read again differs (" + juce::String ((int) saved.getSize()) + " -> "
                          + juce::String ((int) again.getSize()) + " bytes)");

        // Into a fresh instance, as a host reopening a session.
        juce::String error;
        auto fresh = vx::host::loadPlugin (options.plugin, 48000.0, 512, error);
        if (fresh == nullptr)
            problems.add ("second instance: " + error);
        else
        {
            fresh->setStateInformation (saved.getData(), (int) saved.getSize());
            vx::host::settle (*fresh, 512);
            std::vector<float> got;
            for (auto* p : fresh->getParameters())
                if (p->isAutomatable() && ! isHeld (*p) && ! (format == Format::vst3 && isVst3ProgramParameter (*p)))
                    got.push_back (p->getValue());
            for (auto& d : differences (expected, got, 1.0e-4f))
                problems.add ("fresh instance: " + d);
            fresh->releaseResources();
        }
        report.expect ("state round trip", problems,
                       juce::String ((int) automatable.size()) + " random values, " + juce::String ((int) saved.getSize())
                           + " bytes, same bytes again, fresh instance");
    }

    /** JUCE's VST3 client appends its own record (bypass, program) to the plug-in's bytes:
        zero, the record, its size and "JUCEPrivateData". Its length, or 0 when absent. */
    static size_t vst3ClientTrailer (const juce::MemoryBlock& component)
    {
        constexpr const char* id = "JUCEPrivateData";
        const auto idSize = std::strlen (id), size = component.getSize();
        if (size < idSize + 16 || std::memcmp ((const char*) component.getData() + size - idSize, id, idSize) != 0)
            return 0;
        juce::uint64 recordSize = 0;
        std::memcpy (&recordSize, (const char*) component.getData() + size - idSize - 8, 8);
        recordSize = juce::ByteOrder::swapIfBigEndian (recordSize);
        const auto trailer = recordSize + idSize + 16;
        return trailer <= size ? (size_t) trailer : 0;
    }

    static bool vst3Component (const juce::MemoryBlock& hostState, juce::MemoryBlock& component)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* child = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        return child != nullptr && component.fromBase64Encoding (child->getAllSubText());
    }

    /** The plug-in's own state bytes inside what the host saves. */
    bool extractPayload (const juce::MemoryBlock& hostState, juce::MemoryBlock& payload) const
    {
        if (format == Format::vst3)
        {
            if (! vst3Component (hostState, payload))
                return false;
            payload.setSize (payload.getSize() - vst3ClientTrailer (payload));
            return true;
        }
        juce::String before, literal, after;
        return splitLv2State (hostState, before, literal, after) && payload.fromBase64Encoding (literal);
    }

    /** The LV2 host state is Turtle text; the plug-in's bytes are the base64 string of its
        ...:StateString property. */
    static bool splitLv2State (const juce::MemoryBlock& hostState, juce::String& before, juce::String& literal,
                               juce::String& after)
    {
        const auto text = hostState.toString();
        const auto key = text.indexOf ("StateString>");
        if (key < 0)
            return false;
        const auto open = text.indexOfChar (key, '"');
        const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
        if (close < 0)
            return false;
        before = text.substring (0, open + 1);
        literal = text.substring (open + 1, close);
        after = text.substring (close);
        return true;
    }

    /** What the host would hand back when its session held `payload` as the plug-in's bytes
        (the VST3 client's own record stays that of hostState). */
    juce::MemoryBlock wrapPayload (const juce::MemoryBlock& hostState, const juce::MemoryBlock& payload) const
    {
        if (format == Format::vst3)
        {
            juce::MemoryBlock original, bytes (payload);
            if (vst3Component (hostState, original))
                if (const auto trailer = vst3ClientTrailer (original); trailer > 0)
                    bytes.append ((const char*) original.getData() + original.getSize() - trailer, trailer);

            auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
            if (auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr)
            {
                component->deleteAllTextElements();
                component->addTextElement (bytes.toBase64Encoding());
            }
            juce::MemoryBlock out;
            if (xml != nullptr)
                juce::AudioProcessor::copyXmlToBinary (*xml, out);
            return out;
        }
        juce::String before, literal, after;
        splitLv2State (hostState, before, literal, after);
        const auto text = before + payload.toBase64Encoding() + after;
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void checkStateFuzz()
    {
        prepare (48000.0, 512);
        // The blocks are made from a state with other values than the current ones, so
        // any block taken in shows.
        randomiseAll();
        const auto otherState = state();
        const auto otherValues = pluginValuesOf (otherState);
        randomiseAll();
        const auto hostState = state();
        const auto known = pluginValuesOf (hostState);

        juce::MemoryBlock payload;
        if (! extractPayload (otherState, payload) || payload.getSize() < 16)
        {
            report.fail ("state fuzz", "cannot find the plug-in's bytes in the " + formatName() + " state");
            return;
        }

        struct Case
        {
            juce::String name;
            juce::MemoryBlock bytes;
            bool mayApply = false; // intact text behind a damaged header may be read
        };
        std::vector<Case> cases;
        cases.push_back ({ "empty", {} });
        cases.push_back ({ "truncated", juce::MemoryBlock (payload.getData(), payload.getSize() / 2) });
        cases.push_back ({ "9 bytes", juce::MemoryBlock (payload.getData(), 9) });
        {
            auto b = payload;
            b[0] = 'X';
            cases.push_back ({ "wrong magic", b });
        }
        {
            // JUCE's own binary XML reader reads as far as the bytes go, and so may ours.
            auto b = payload;
            const juce::uint32 huge = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);
            b.copyFrom (&huge, 4, 4);
            cases.push_back ({ "huge length field", b, true });
        }
        {
            auto b = payload;
            const juce::uint32 negative = juce::ByteOrder::swapIfBigEndian (0x80000000u);
            b.copyFrom (&negative, 4, 4);
            cases.push_back ({ "negative length field", b });
        }
        {
            juce::String xml;
            for (int i = 0; i < 5000; ++i)
                xml << "<PARAMETERS>";
            cases.push_back ({ "deep nesting", record (xml) });
        }
        cases.push_back ({ "foreign XML", record ("<OTHER><PARAM id=\"x\" value=\"1\"/></OTHER>") });
        cases.push_back ({ "unterminated XML", record ("<PARAMETERS stateVersion=\"1\"><PARAM id=") });
        for (int k = 0; k < 4; ++k)
        {
            juce::MemoryBlock b ((size_t) (1 + random.nextInt (4096)));
            for (size_t i = 0; i < b.getSize(); ++i)
                b[i] = (char) random.nextInt (256);
            if (k >= 2) // valid magic, random rest
                b.copyFrom ("VC2!", 0, std::min<size_t> (4, b.getSize()));
            cases.push_back ({ "random bytes " + juce::String (k + 1), b });
        }

        juce::StringArray problems;
        int rejected = 0, readInFull = 0;
        for (auto& c : cases)
        {
            const auto before = state();
            setState (wrapPayload (hostState, c.bytes));
            const auto after = state();
            const auto now = values();
            const auto changed = differences (known, now, 1.0e-5f);
            // The wrapper keeps its bypass outside our bytes (an LV2 port, the VST3 client's
            // private data), so it stays that of the host state around the block.
            auto applied = otherValues;
            for (size_t i = 0; i < automatable.size(); ++i)
                if (automatable[i] == plugin->getBypassParameter())
                    applied[i] = now[i];
            if (c.mayApply && ! changed.isEmpty() && differences (applied, now, 1.0e-4f).isEmpty())
                ++readInFull;
            else if (! changed.isEmpty())
                problems.add (c.name + " changed " + changed[0]);
            else if (after != before)
                problems.add (c.name + " changed the state bytes");
            else
                ++rejected;

            setState (hostState);
        }
        report.expect ("state fuzz", problems,
                       juce::String ((int) cases.size()) + " blocks in the " + formatName()
                           + " state (empty, truncated, wrong magic, length fields, deep nesting, random): no crash, "
                           + juce::String (rejected) + " refused with the state unchanged, "
                           + juce::String (readInFull) + " read in full");
        setState (defaultState);
    }

    /** Text in the framework's binary XML record. */
    static juce::MemoryBlock record (const juce::String& text)
    {
        juce::MemoryBlock b;
        b.append ("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.getNumBytesAsUTF8() + 1);
        b.append (&length, 4);
        b.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        return b;
    }

    void checkParameterFuzz()
    {
        prepare (48000.0, 512);
        juce::StringArray problems;
        SampleScan scan;
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -1.0f, 2.0f, 1.0e30f, -1.0e-30f };
        for (auto v : bad)
        {
            for (auto* p : automatable)
                p->setValueNotifyingHost (v);
            for (int i = 0; i < 4; ++i)
                processNoise (512, scan);
        }
        if (scan.problem().isNotEmpty())
            problems.add ("output " + scan.problem());

        // The plug-in must still take good values afterwards.
        std::vector<float> wanted;
        for (auto* p : automatable)
        {
            wanted.push_back (randomValueFor (*p));
            setParameter (*p, wanted.back());
        }
        settle();
        settle();
        std::vector<float> snapped;
        for (auto* p : automatable)
            snapped.push_back (p->getValue());
        for (size_t i = 0; i < automatable.size(); ++i)
            if (! (std::abs (snapped[i] - wanted[i]) <= 0.01f))
                problems.add (nameOf (*automatable[i]) + " took " + juce::String (snapped[i]) + " for "
                              + juce::String (wanted[i]));
        report.expect ("parameter fuzz", problems,
                       "NaN, +-inf, -1, 2, 1e30, -1e-30 on every parameter while processing, then good values");
        setState (defaultState);
    }

    void checkThreads()
    {
        prepare (48000.0, 256);
        if (automatable.empty())
        {
            report.skip ("parameter threads", "no automatable parameters");
            return;
        }
        std::atomic<bool> stop { false };
        std::atomic<int> audioBlocks { 0 };
        SampleScan scan;
        // The first block on a new thread is not counted: the dynamic linker allocates the
        // plug-in's thread-local storage there, as a host's audio thread does once.
        std::thread audio ([&]
                           {
                               processNoise (256, scan, false);
                               while (! stop.load())
                               {
                                   processNoise (256, scan);
                                   ++audioBlocks;
                                   // A breath between blocks, as a device callback has, so that
                                   // the run does not starve other tests on the machine.
                                   std::this_thread::sleep_for (std::chrono::microseconds (200));
                               }
                           });
        int changes = 0;
        const auto until = Clock::now() + std::chrono::milliseconds (400);
        while (Clock::now() < until)
        {
            auto* p = automatable[(size_t) random.nextInt ((int) automatable.size())];
            setParameter (*p, randomValueFor (*p));
            ++changes;
            if (changes % 16 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        stop = true;
        audio.join();
        juce::StringArray problems;
        if (scan.problem().isNotEmpty())
            problems.add (scan.problem());
        if (audioBlocks.load() == 0)
            problems.add ("the audio thread processed nothing");
        report.expect ("parameter threads", problems,
                       juce::String (changes) + " changes on the message thread during " + juce::String (audioBlocks.load())
                           + " blocks on an audio thread");
        setState (defaultState);
    }

    void reportAllocations()
    {
        const auto hostOwn = alloc::hostOwn();
        const auto count = alloc::total.load() - hostOwn;
        juce::String detail;
        detail << count << " in " << blocksProcessed << " processBlock calls";
        if (allocationsByCheck.isNotEmpty())
            detail << " (" << allocationsByCheck.dropLastCharacters (2) << ")";
        if (! VX_COUNT_ALLOCATIONS)
        {
            report.skip ("allocations in processBlock", "not counted in a sanitizer build");
            return;
        }
        auto sites = alloc::describeSites();
        if (! sites.isEmpty())
            detail << " from " << sites.joinIntoString (", ");
        if (hostOwn > 0)
            detail << "; " << hostOwn << " more by the host itself or the loader, not counted";
        if (options.maxAllocations >= 0 && count > options.maxAllocations)
            report.fail ("allocations in processBlock", detail + " (more than " + juce::String (options.maxAllocations) + ")");
        else
            report.pass ("allocations in processBlock", detail);
    }

    //==========================================================================
    void pump (int milliseconds, const std::function<void()>& between = {})
    {
        const auto until = Clock::now() + std::chrono::milliseconds (milliseconds);
        while (Clock::now() < until)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            if (between)
                between();
        }
    }

    /** X errors are counted, not fatal: the host and the plug-in each run their own copy of
        JUCE's X11 code in one process, and on a bare Xvfb (no window manager) some window
        properties name atoms that do not exist. Xlib's default handler would exit. */
    static inline std::atomic<int> xErrors { 0 };

    static int countXError (void*, void*)
    {
        ++xErrors;
        return 0;
    }

    static void installXErrorHandler()
    {
        using Handler = int (*) (void*, void*);
        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD))
        {
            if (auto* set = reinterpret_cast<Handler (*) (Handler)> (::dlsym (x11, "XSetErrorHandler")))
                set (&countXError);
            ::dlclose (x11);
        }
    }

    /** Opens the editor in a window of its own, runs the message loop, closes it. */
    juce::String openAndClose (int milliseconds, const std::function<void()>& between = {})
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return "createEditor gave nothing";
        installXErrorHandler();
        if (editor->getWidth() <= 0 || editor->getHeight() <= 0)
            return "editor size " + juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight());
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        installXErrorHandler();
        pump (milliseconds, between);
        editor->setVisible (false);
        editor.reset();
        pump (50);
        return {};
    }

    void checkEditor()
    {
        if (! options.editor)
        {
            report.skip ("editor", "switched off");
            return;
        }
        if (! plugin->hasEditor())
        {
            report.skip ("editor", "the plug-in has no editor");
            return;
        }
        if (xServerProblem.isNotEmpty())
        {
            report.skip ("editor", xServerProblem);
            return;
        }

        prepare (48000.0, 512);
        juce::ignoreUnused (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()); // opens our display
        installXErrorHandler();
        {
            juce::StringArray problems;
            for (int i = 0; i < 2; ++i)
                if (auto e = openAndClose (1500); e.isNotEmpty())
                    problems.add (e);
            report.expect ("editor open and close twice", problems, "DISPLAY " + juce::String (std::getenv ("DISPLAY")));
        }

        std::atomic<bool> stop { false };
        SampleScan scan;
        // The first block on a new thread is not counted: the dynamic linker allocates the
        // plug-in's thread-local storage there, as a host's audio thread does once.
        std::thread audio ([&]
                           {
                               processNoise (256, scan, false);
                               while (! stop.load())
                               {
                                   processNoise (512, scan);
                                   std::this_thread::sleep_for (std::chrono::milliseconds (5));
                               }
                           });
        {
            juce::StringArray problems;
            if (auto e = openAndClose (1000); e.isNotEmpty())
                problems.add (e);
            report.expect ("editor while processing", problems, "audio on another thread");
        }
        {
            juce::StringArray problems;
            int changes = 0;
            if (auto e = openAndClose (1500,
                                       [&]
                                       {
                                           for (int k = 0; k < 4 && ! automatable.empty(); ++k)
                                           {
                                               auto* p = automatable[(size_t) random.nextInt ((int) automatable.size())];
                                               setParameter (*p, randomValueFor (*p));
                                               ++changes;
                                           }
                                       });
                e.isNotEmpty())
                problems.add (e);
            report.expect ("editor with parameter changes", problems,
                           juce::String (changes) + " random changes while open and processing");
        }
        stop = true;
        audio.join();
        if (scan.problem().isNotEmpty())
            report.fail ("editor audio", scan.problem());
        if (xErrors.load() > 0)
            report.info ("editor X errors", juce::String (xErrors.load()) + " ignored, as hosts do");
    }

    int summary (Clock::time_point started)
    {
        const auto seconds = std::chrono::duration<double> (Clock::now() - started).count();
        std::cout << "SUMMARY  " << options.plugin.getFileName() << " (" << formatName() << "): " << report.passed
                  << " passed, " << report.failed << " failed, " << report.skipped << " skipped in "
                  << juce::String (seconds, 1) << " s" << std::endl;
        return report.failed == 0 ? 0 : 1;
    }

    Options options;
    Format format = Format::vst3;
    Report report;
    juce::Random random;
    vx::dsp::Xorshift32 noise { 0x1234567u };
    RunningPlayHead playHead; // outlives the plug-in
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<juce::AudioProcessorParameter*> automatable;
    int nonAutomatable = 0, wrapperParameters = 0, heldParameters = 0;
    juce::AudioBuffer<float> storage;
    juce::MidiBuffer midi;
    int preparedBlock = 0;
    long long blocksProcessed = 0;
    juce::MemoryBlock defaultState;
    juce::String allocationsByCheck;

public:
    /** Why there is no X server for the editor checks; empty when there is one. */
    juce::String xServerProblem;
};

int usage (const juce::String& message)
{
    std::cerr << "quillmere_validate: " << message << "\nsee the top of QuillmereValidate.cpp for the options" << std::endl;
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (a == "--plugin" && hasValue)
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (a == "--layouts" && hasValue)
            options.layouts = juce::StringArray::fromTokens (argv[++i], ",", "");
        else if (a == "--seed" && hasValue)
            options.seed = (std::uint32_t) juce::String (argv[++i]).getLargeIntValue();
        else if (a == "--max-allocations" && hasValue)
            options.maxAllocations = juce::String (argv[++i]).getLargeIntValue();
        else if (a == "--trace-allocations" && hasValue)
            alloc::backtracesLeft = juce::String (argv[++i]).getIntValue();
        else if (a == "--midi-effect")
            options.midiEffect = true;
        else if (a == "--no-editor")
            options.editor = false;
        else if (a == "--hold" && hasValue)
            options.held.add (argv[++i]);
        else
            return usage ("unknown option " + a);
    }
    if (options.plugin == juce::File())
        return usage ("--plugin is required");

    // The X server must be there before JUCE first looks for a display.
    OwnXServer xServer;
    juce::String xServerProblem;
    if (options.editor && ! xServer.ensure (xServerProblem) && xServerProblem.isEmpty())
        xServerProblem = "no X server";

    juce::ScopedJuceInitialiser_GUI juce;
    Validator validator (options);
    validator.xServerProblem = xServerProblem;
    return validator.run();
}
