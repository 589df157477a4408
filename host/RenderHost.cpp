// Renders audio (and MIDI) through a built plug-in bundle, offline. The options are in
// kUsage below (--help prints them).

#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
// Printed exactly as it stands by --help. The defaults quoted here are typed by hand, so a change
// to Options or to the option chain in parse has to be repeated in this text.
const char* const kUsage = R"(quillmere_render_host: renders audio through a built plug-in bundle, offline.

  quillmere_render_host --plugin <bundle.vst3|bundle.lv2> [--uri U] [--output out.wav]
      [--input in.wav | --signal sine|noise|impulse|silence --seconds S]
      [--tail SECONDS] [--rate 48000] [--block 512] [--midi in.mid]
      [--state state.bin] [--preset preset.xml] [--program N | --program-name NAME]
      [--param id=value]... [--save-state out.bin] [--info]
      [--tempo BPM [--start-beat B] [--stopped] [--loop A:B] [--position-every N]]
      [--midi-out out.mid] [--midi-list out.txt]

  --plugin B         the bundle to load (VST3 or LV2); required
  --uri U            in an LV2 bundle of several plug-ins, the one with this URI
  --output F         writes the render as a 32-bit float WAV file
  --input F          the audio to render (a mono file feeds every input)
  --signal S         a generated input instead: sine (440 Hz), noise, impulse or silence
  --seconds S        length of the generated input, 1 s unless given
  --tail SECONDS     renders this long past the input; the plug-in's reported tail unless
                     given (at most 600 s), so reverbs and echoes ring out (LV2 reports
                     none: give it for an LV2 bundle)
  --rate HZ          sample rate, 48000 unless given
  --block N          block size, 512 unless given
  --midi F           a MIDI file played into the plug-in
  --state F          restores a state saved with --save-state (same format only)
  --preset F         applies a preset file as a host restores a session that holds it
                     (VST3 and LV2)
  --program N        selects program N; --program-name selects it by name
  --param id=value   sets a parameter to a normalised value 0..1 (repeatable)
  --save-state F     writes the plug-in's state after the render
  --tempo BPM        gives the plug-in a play head: a transport at this tempo in 4/4
                     (without it there is no play head at all)
  --start-beat B     the transport's beat at the first sample, 0 unless given
  --stopped          the transport stands still at the start beat
  --loop A:B         the transport jumps back to beat A when a block starts at or past B
  --position-every N the play head answers in every Nth block only, and in none between
                     (0: in the first block only); through JUCE's LV2 hosting a
                     time:Position goes to the plug-in only in those blocks. 1 unless given
  --midi-out F       writes the plug-in's MIDI output as a Standard MIDI File (format 1,
                     960 ticks a quarter note, at the --tempo or 120 BPM)
  --midi-list F      writes the plug-in's MIDI output as text, one event a line: the
                     sample, then the bytes in hexadecimal
  --info             prints what the host sees (parameters, latency, tail, programs) as
                     JSON; renders nothing unless --output is given too
  --help             prints this text
)";

// A host bounce must end; a plug-in that reports an endless tail gets this much.
constexpr double kLongestTailSeconds = 600.0;

// What parse fills in and run reads. A default-constructed juce::File means that the option was
// not given, and run tests for that before each optional step.
struct Options
{
    juce::File plugin, input, output, midi, state, preset, saveState, midiOut, midiList;
    juce::String uri;
    juce::String signal = "silence";
    double seconds = 1.0;
    double tail = -1.0; // < 0: the plug-in's reported tail
    double rate = 48000.0;
    int block = 512;
    // Negative leaves the plug-in on its current program. A name in programName is looked up in
    // run and turned into an index of this kind.
    int program = -1;
    juce::String programName;
    // Raw id=value texts in command-line order. They are split and applied in run, because the ids
    // can't be checked before the plug-in is loaded.
    juce::StringArray params;
    bool info = false;
    bool help = false;
    double tempo = 0.0; // 0: no play head
    double startBeat = 0.0;
    bool stopped = false;
    double loopStart = 0.0, loopEnd = 0.0; // a loop when loopEnd > loopStart
    int positionEvery = 1;
};

/** The transport a host shows the plug-in, moved on by the render block by block. */
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    // Keeps a reference to the options, not a copy, so they must outlive the play head.
    explicit RenderPlayHead (const Options& o) : options (o), segmentStart (o.startBeat) {}

    // Everything is derived from the one beat value, so seconds, samples and bars jump back
    // together when the loop does. At 120 BPM, 48000 Hz and beat 5 the plug-in sees 2.5 s, sample
    // 120000, a bar start at beat 4 and bar count 1. The floor also holds for a negative start
    // beat: beat -1 lies in bar -1, which starts at beat -4.
    juce::Optional<PositionInfo> getPosition() const override
    {
        // An empty result tells the plug-in that no position is known for this block. The
        // transport itself still moves on.
        if (! answering)
            return {};
        const double beat = this->beat();
        PositionInfo info;
        info.setBpm (options.tempo);
        info.setTimeSignature (TimeSignature { 4, 4 });
        const double seconds = beat * 60.0 / options.tempo;
        info.setTimeInSeconds (seconds);
        info.setTimeInSamples ((juce::int64) std::llround (seconds * options.rate));
        info.setPpqPosition (beat);
        info.setPpqPositionOfLastBarStart (std::floor (beat / 4.0) * 4.0);
        info.setBarCount ((juce::int64) std::floor (beat / 4.0));
        info.setIsPlaying (! options.stopped);
        if (looping())
        {
            info.setIsLooping (true);
            info.setLoopPoints (LoopPoints { options.loopStart, options.loopEnd });
        }
        return info;
    }

    /** Before block number index. A loop jumps back to its start exactly, as a host that
        splits its blocks at the loop end does. */
    void beginBlock (juce::int64 index)
    {
        // With positionEvery at 4, blocks 0, 4 and 8 answer. Zero has to take the other branch,
        // since it can't be the divisor of the remainder.
        answering = options.positionEvery <= 0 ? index == 0 : index % options.positionEvery == 0;
        // Tested at block starts only, so a block that crosses the loop end runs past it and the
        // overshoot is dropped. At 120 BPM, 48000 Hz and blocks of 512 with --loop 0:1, the block
        // at sample 23552 starts at about beat 0.981 and plays on; the next, at 24064, would start
        // at about 1.003 and starts at beat 0 instead.
        if (looping() && beat() >= options.loopEnd)
        {
            // Both values change together: beat() adds the samples counted since segmentStart, so
            // a count left over from before the jump would land past the loop start.
            segmentStart = options.loopStart;
            samplesInSegment = 0;
        }
    }

    /** After a block of n samples. */
    void endBlock (int n)
    {
        // A stopped transport keeps its count, so beat() gives the same position in the next block
        // while the audio render goes on.
        if (! options.stopped)
            samplesInSegment += n;
    }

private:
    bool looping() const { return options.loopEnd > options.loopStart; }
    // From a sample count, as hosts do, so no sum of block lengths drifts.
    double beat() const { return segmentStart + (double) samplesInSegment * options.tempo / (60.0 * options.rate); }

    const Options& options;
    double segmentStart;
    juce::int64 samplesInSegment = 0;
    bool answering = true;
};

// Returns 1, the exit code of the process, so that callers can report and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << "render host: " << message << std::endl;
    return 1;
}

// Returns false with error set at the first bad option. An option given twice keeps its last
// value, except --param, which collects. The ranges are checked after the loop, once all the
// values are known.
bool parse (const juce::StringArray& args, Options& o, juce::String& error)
{
    // Paths on the command line are relative to the working directory; getChildFile takes an
    // absolute path as it is.
    auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Steps i past the value so that the loop doesn't read it as an option. It takes the next
        // argument whatever it looks like. When there is none it returns an empty string, and the
        // error check at the end of the loop body stops the parse before that string is used.
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
            {
                error = "missing value after " + a;
                return {};
            }
            return args[++i];
        };

        if (a == "--plugin") o.plugin = cwd.getChildFile (value());
        else if (a == "--uri") o.uri = value();
        else if (a == "--input") o.input = cwd.getChildFile (value());
        else if (a == "--output") o.output = cwd.getChildFile (value());
        else if (a == "--midi") o.midi = cwd.getChildFile (value());
        else if (a == "--preset") o.preset = cwd.getChildFile (value());
        else if (a == "--state") o.state = cwd.getChildFile (value());
        else if (a == "--save-state") o.saveState = cwd.getChildFile (value());
        else if (a == "--signal") o.signal = value();
        else if (a == "--seconds") o.seconds = value().getDoubleValue();
        else if (a == "--rate") o.rate = value().getDoubleValue();
        else if (a == "--block") o.block = value().getIntValue();
        else if (a == "--program") o.program = value().getIntValue();
        else if (a == "--program-name") o.programName = value();
        else if (a == "--param") o.params.add (value());
        else if (a == "--tail") o.tail = value().getDoubleValue();
        else if (a == "--info") o.info = true;
        else if (a == "--tempo") o.tempo = value().getDoubleValue();
        else if (a == "--start-beat") o.startBeat = value().getDoubleValue();
        else if (a == "--stopped") o.stopped = true;
        else if (a == "--position-every") o.positionEvery = value().getIntValue();
        else if (a == "--midi-out") o.midiOut = cwd.getChildFile (value());
        else if (a == "--midi-list") o.midiList = cwd.getChildFile (value());
        else if (a == "--loop")
        {
            // "4:8" gives 4 and 8. Without a colon the first call returns the whole text and the
            // second an empty one, hence the separate test for the colon. The negated comparison
            // also turns away a NaN, which a plain "B <= A" would let through.
            const auto range = value();
            o.loopStart = range.upToFirstOccurrenceOf (":", false, false).getDoubleValue();
            o.loopEnd = range.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
            if (! range.containsChar (':') || ! (o.loopEnd > o.loopStart))
                error = "--loop needs A:B with B after A";
        }
        else if (a == "--help" || a == "-h") o.help = true;
        else error = "unknown option " + a;

        if (error.isNotEmpty())
            return false;
    }
    // Help needs no plug-in, so it skips the checks below. An unknown option beside it has already
    // failed in the loop.
    if (o.help)
        return true;
    // -1 is the mark for "use the reported tail" and must pass the range check, while any other
    // negative tail is refused. In the same way a tempo of 0 passes as "no play head", though the
    // lowest real tempo is 1.
    if (o.plugin == juce::File())
        error = "--plugin is required";
    else if (o.rate < 8000.0 || o.block < 1 || o.seconds < 0.0 || (o.tail < 0.0 && o.tail != -1.0))
        error = "rate, block, seconds or tail out of range";
    else if (! (o.tempo == 0.0 || (o.tempo >= 1.0 && o.tempo <= 1000.0)) || ! std::isfinite (o.startBeat) || o.positionEvery < 0)
        error = "tempo, start beat or position interval out of range";
    return error.isEmpty();
}

// Fills each channel with the same samples. Silence has no branch of its own: v just stays at 0.
juce::AudioBuffer<float> generate (const juce::String& signal, int channels, int samples, double rate)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    // A fixed seed makes the noise the same in each run, so two renders of it can be compared.
    juce::Random random (1234);
    for (int i = 0; i < samples; ++i)
    {
        float v = 0.0f;
        if (signal == "sine")
            v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate);
        else if (signal == "noise")
            v = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
        else if (signal == "impulse")
            v = i == 0 ? 1.0f : 0.0f;
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }
    return b;
}

void printInfo (juce::AudioPluginInstance& plugin)
{
    auto* root = new juce::DynamicObject();
    // The var takes a share in the reference-counted object and frees it in the end. The
    // properties set through root afterwards still show up in json, as both refer to the same
    // object.
    juce::var json (root);
    root->setProperty ("name", plugin.getName());
    root->setProperty ("latency", plugin.getLatencySamples());
    root->setProperty ("tail", plugin.getTailLengthSeconds());
    root->setProperty ("inputs", plugin.getTotalNumInputChannels());
    root->setProperty ("outputs", plugin.getTotalNumOutputChannels());
    juce::Array<juce::var> params;
    for (auto* p : plugin.getParameters())
    {
        auto* entry = new juce::DynamicObject();
        // Only hosted parameters carry an ID; an entry for any other kind has no "id" key.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            entry->setProperty ("id", hosted->getParameterID());
        entry->setProperty ("name", p->getName (256));
        entry->setProperty ("value", p->getValue());
        entry->setProperty ("text", p->getCurrentValueAsText());
        params.add (juce::var (entry));
    }
    root->setProperty ("parameters", params);
    juce::Array<juce::var> programs;
    // Written in index order, so a name's place in the array, counted from 0, is the N that
    // --program takes.
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        programs.add (plugin.getProgramName (i));
    root->setProperty ("programs", programs);
    root->setProperty ("currentProgram", plugin.getCurrentProgram());
    std::cout << juce::JSON::toString (json).toStdString() << std::endl;
}

/** The host's state record of a plug-in whose own state bytes are pluginState: for VST3 the
    component's bytes inside the host's XML, for LV2 the plug-in's state string inside the
    LV2 state the hosting writes. */
bool hostRecordOf (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState, juce::MemoryBlock& record,
                   juce::String& error)
{
    const auto format = plugin.getPluginDescription().pluginFormatName;
    if (format == "VST3")
    {
        juce::XmlElement hostRecord ("VST3PluginState");
        // The base64 here is JUCE's own form, not the standard one, so it has to be read back with
        // MemoryBlock::fromBase64Encoding.
        hostRecord.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (hostRecord, record);
        return true;
    }
    if (format == "LV2")
    {
        // The plug-in keeps its whole state in one string property; the rest of the LV2
        // state (ports) is taken as it stands.
        juce::MemoryBlock current;
        plugin.getStateInformation (current);
        const auto text = current.toString();
        // Finds the text between the first pair of quotes after the key. Each search that fails
        // hands -1 on to the next, so the one test of close covers all three.
        const int key = text.indexOf ("StateString>");
        const int open = key < 0 ? -1 : text.indexOfChar (key, '"');
        const int close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
        if (close < 0)
        {
            error = "the LV2 state of this plug-in holds no state string";
            return false;
        }
        // Both quotes stay: the first part ends with the opening one and the last part begins with
        // the closing one. The encoded bytes contain no quote or backslash, so they need no
        // escaping.
        const auto replaced = text.substring (0, open + 1) + pluginState.toBase64Encoding() + text.substring (close);
        record.replaceAll (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        return true;
    }
    error = "--preset needs a VST3 or LV2 bundle";
    return false;
}

// The order matters, as each step works on what the one before has left: state, preset, program,
// parameters, info, render, saved state. A --param therefore overrides the value a preset or
// program set, and --info shows the result of them all. Any failure ends the run with 1, and the
// later steps don't happen.
int run (const Options& o)
{
    juce::String error;
    auto plugin = vx::host::loadPlugin (o.plugin, o.rate, o.block, error, o.uri);
    if (plugin == nullptr)
        return fail (error);

    if (o.state != juce::File())
    {
        juce::MemoryBlock data;
        if (! o.state.loadFileAsData (data))
            return fail ("cannot read " + o.state.getFullPathName());
        plugin->setStateInformation (data.getData(), (int) data.getSize());
        vx::host::settle (*plugin, o.block);
    }

    if (o.preset != juce::File())
    {
        auto xml = juce::XmlDocument::parse (o.preset);
        if (xml == nullptr)
            return fail ("cannot read " + o.preset.getFullPathName());
        // These are set on the preset's root element before it is packed, so the plug-in receives
        // them as part of its own state. The name comes from the file: "Warm Hall.xml" gives "Warm
        // Hall".
        xml->setAttribute ("presetKind", "factory");
        xml->setAttribute ("presetName", o.preset.getFileNameWithoutExtension());
        juce::MemoryBlock pluginState;
        juce::AudioProcessor::copyXmlToBinary (*xml, pluginState);
        juce::MemoryBlock data;
        if (! hostRecordOf (*plugin, pluginState, data, error))
            return fail (error);
        plugin->setStateInformation (data.getData(), (int) data.getSize());
        vx::host::settle (*plugin, o.block);
    }

    int program = o.program;
    if (o.programName.isNotEmpty())
    {
        // A name that is found replaces the index from --program. If several programs share the
        // name, the last one wins.
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            if (plugin->getProgramName (i) == o.programName)
                program = i;
        if (program < 0)
            return fail ("no program named " + o.programName);
    }
    if (program >= 0)
    {
        plugin->setCurrentProgram (program);
        vx::host::settle (*plugin, o.block);
    }

    // Applied one by one in the order given, so a later assignment to the same parameter wins.
    for (auto& assignment : o.params)
    {
        auto* p = vx::host::findParameter (*plugin, assignment.upToFirstOccurrenceOf ("=", false, false));
        if (p == nullptr)
            return fail ("no parameter " + assignment);
        p->setValueNotifyingHost ((float) assignment.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
        vx::host::settle (*plugin, o.block);
    }

    if (o.info)
        printInfo (*plugin);

    if (o.output != juce::File() || o.midiOut != juce::File() || o.midiList != juce::File())
    {
        // processBlock reads its input from and writes its output to the same buffer, so the
        // buffer needs the larger of the two counts: 1 in and 2 out makes 2 channels. A plug-in
        // with no audio channels still gets one below.
        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> audio;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        if (o.input != juce::File())
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (o.input));
            if (reader == nullptr)
                return fail ("cannot read " + o.input.getFullPathName());
            audio.setSize (std::max (channels, 1), (int) reader->lengthInSamples);
            audio.clear();
            reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
            // A mono file feeds both sides.
            if (reader->numChannels == 1)
                for (int c = 1; c < audio.getNumChannels(); ++c)
                    audio.copyFrom (c, 0, audio, 0, 0, audio.getNumSamples());
        }
        else
        {
            audio = generate (o.signal, std::max (channels, 1), (int) std::llround (o.seconds * o.rate), o.rate);
        }

        // The render goes on past the input for as long as the plug-in still sounds.
        double tail = o.tail >= 0.0 ? o.tail : plugin->getTailLengthSeconds();
        // LV2 has no way to report a tail: the hosting sees 0.
        if (o.tail < 0.0 && tail == 0.0 && plugin->getPluginDescription().pluginFormatName == "LV2")
            std::cerr << "render host: an LV2 plug-in reports no tail; --tail SECONDS renders past the input" << std::endl;
        // An infinite or NaN tail becomes the longest one, since neither could be turned into a
        // sample count. The limit holds for --tail as well.
        tail = std::isfinite (tail) ? std::clamp (tail, 0.0, kLongestTailSeconds) : kLongestTailSeconds;
        const int inputSamples = audio.getNumSamples();
        // Keeps the input and adds silence after it: 1 s of input with a tail of 2.5 s at 48000 Hz
        // makes 48000 + 120000 = 168000 samples.
        audio.setSize (audio.getNumChannels(), inputSamples + (int) std::llround (tail * o.rate), true, true);
        audio.clear (inputSamples, audio.getNumSamples() - inputSamples);

        juce::MidiMessageSequence midiEvents;
        if (o.midi != juce::File())
        {
            juce::FileInputStream in (o.midi);
            juce::MidiFile file;
            if (! in.openedOk() || ! file.readFrom (in))
                return fail ("cannot read " + o.midi.getFullPathName());
            // Uses the tempo events in the file itself, so --tempo does not change when these
            // notes play.
            file.convertTimestampTicksToSeconds();
            // All tracks go into one sequence sorted by time, which is what lets the render loop
            // walk it with a single index.
            for (int t = 0; t < file.getNumTracks(); ++t)
                midiEvents.addSequence (*file.getTrack (t), 0.0);
            midiEvents.updateMatchedPairs();
        }

        RenderPlayHead playHead (o);
        if (o.tempo > 0.0)
            plugin->setPlayHead (&playHead);
        // A MIDI event the plug-in put out, with its position counted from the start of the render
        // rather than of its block.
        struct Captured
        {
            juce::int64 sample;
            juce::MidiMessage message;
        };
        std::vector<Captured> captured;

        juce::MidiBuffer midi;
        int nextEvent = 0;
        juce::int64 blockIndex = 0;
        for (int start = 0; start < audio.getNumSamples(); start += o.block)
        {
            // The last block may be shorter: 1000 samples in blocks of 512 make 512 and 488.
            const int n = std::min (o.block, audio.getNumSamples() - start);
            // Refers to the memory of audio from start on, without a copy, so the plug-in's output
            // replaces the input in place.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
            // After processBlock this buffer holds the plug-in's output, which must not go back in
            // as input to the next block.
            midi.clear();
            while (nextEvent < midiEvents.getNumEvents())
            {
                const auto& m = midiEvents.getEventPointer (nextEvent)->message;
                // The offset inside this block. An event at 0.02 s and 48000 Hz is sample 960: in
                // the block at 0 that is past the end, so it waits, and in the block at 512 it
                // goes in at 448. Stopping at the first late event is right because the sequence
                // is sorted.
                const auto at = (int) std::llround (m.getTimeStamp() * o.rate) - start;
                if (at >= n)
                    break;
                midi.addEvent (m, std::max (at, 0));
                ++nextEvent;
            }
            // The loop jump has to come before the plug-in asks for the position, and the samples
            // are counted only after it has rendered them.
            playHead.beginBlock (blockIndex++);
            plugin->processBlock (view, midi);
            playHead.endBlock (n);
            for (const auto meta : midi)
                captured.push_back ({ start + (juce::int64) meta.samplePosition, meta.getMessage() });
        }
        // The play head is local to this scope, while the plug-in is still used after it, so the
        // pointer must be taken back here.
        plugin->setPlayHead (nullptr);

        if (o.midiList != juce::File())
        {
            juce::String text;
            for (const auto& c : captured)
            {
                text << juce::String (c.sample);
                // Padded so that each byte has two digits: a note-on for key 60 with velocity 100
                // on channel 1 at sample 960 reads "960 90 3c 64".
                for (int i = 0; i < c.message.getRawDataSize(); ++i)
                    text << " " << juce::String::toHexString (c.message.getRawData()[i]).paddedLeft ('0', 2);
                text << "\n";
            }
            if (! o.midiList.replaceWithText (text, false, false, "\n"))
                return fail ("cannot write " + o.midiList.getFullPathName());
        }
        if (o.midiOut != juce::File())
        {
            constexpr int kTicks = 960;
            const double tempo = o.tempo > 0.0 ? o.tempo : 120.0;
            juce::MidiMessageSequence track;
            // The event holds microseconds per quarter note: 120 BPM gives 500000.
            track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::llround (60000000.0 / tempo)), 0.0);
            track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
            for (const auto& c : captured)
                track.addEvent (c.message, std::round ((double) c.sample / o.rate * tempo / 60.0 * kTicks));
            track.updateMatchedPairs();
            juce::MidiFile file;
            file.setTicksPerQuarterNote (kTicks);
            file.addTrack (track);
            // FileOutputStream opens an existing file at its end, so an old file has to go first
            // or the new data would follow it.
            o.midiOut.deleteFile();
            juce::FileOutputStream stream (o.midiOut);
            if (! stream.openedOk() || ! file.writeTo (stream, 1))
                return fail ("cannot write " + o.midiOut.getFullPathName());
        }
        if (o.midiOut != juce::File() || o.midiList != juce::File())
            std::cout << "midi events out " << captured.size() << std::endl;
        if (o.output != juce::File())
        {
            o.output.deleteFile();
            std::unique_ptr<juce::FileOutputStream> stream (o.output.createOutputStream());
            // Float samples: a hot render is kept as it is rather than clipped by the file.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                stream != nullptr ? wav.createWriterFor (stream.get(), o.rate, (unsigned int) audio.getNumChannels(), 32, {}, 0) : nullptr);
            // Until this test has passed, the stream's own pointer still frees it, which covers a
            // writer that could not be made. Releasing it any later than just below would free it
            // twice.
            if (writer == nullptr)
                return fail ("cannot write " + o.output.getFullPathName());
            stream.release(); // the writer owns it now
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

            float peak = 0.0f;
            int nonFinite = 0;
            for (int c = 0; c < audio.getNumChannels(); ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                {
                    const float v = audio.getSample (c, i);
                    // Counted apart, so that one infinite sample doesn't hide the peak of the
                    // rest. The samples are already written by then, so the file is there to look
                    // at even though the run ends with an error.
                    if (! std::isfinite (v))
                        ++nonFinite;
                    else
                        peak = std::max (peak, std::abs (v));
                }
            std::cout << "output peak " << peak << std::endl;
            std::cout << "output seconds " << audio.getNumSamples() / o.rate << " (tail " << tail << ")" << std::endl;
            if (nonFinite > 0)
                return fail (juce::String (nonFinite) + " output samples are not finite");
        }
    }

    if (o.saveState != juce::File())
    {
        // Taken after the render, so it includes whatever the plug-in changed while playing. If
        // nothing was rendered, it is the state the options above have set up.
        juce::MemoryBlock data;
        plugin->getStateInformation (data);
        if (! o.saveState.replaceWithData (data.getData(), data.getSize()))
            return fail ("cannot write " + o.saveState.getFullPathName());
    }

    plugin->releaseResources();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message manager, and must live longer than the plug-in, which is loaded and
    // destroyed inside run.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    // Includes the program's own name at index 0, which parse skips by starting at 1.
    for (int i = 0; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    juce::String error;
    if (! parse (args, options, error))
        return fail (error + "\n(--help lists the options)");
    if (options.help)
    {
        std::cout << kUsage;
        return 0;
    }
    return run (options);
}
