#include "OstinWebEditor.h"

#include "OstinFace.h"
#include "OstinFreeFace.h"
#include "shared/plugin/FileDrag.h"
#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/NativeArgs.h"
#include "shared/plugin/PluginState.h"
#include "shared/seq/StepSongJson.h"
#include "shared/seq/SynthProfiles.h"

#include <algorithm>
#include <cmath>

namespace vx::ostin
{
namespace
{
    using Args = const juce::Array<juce::var>&;

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    }

    bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

    /** A text argument, "" when missing. */
    juce::String textArg (Args args, int i) { return i < args.size() ? args[i].toString() : juce::String(); }

    /** The text of a member that is a string, number or bool; "" for anything else. */
    juce::String plainText (const juce::var& v)
    {
        return v.isString() || isNumber (v) || v.isBool() ? v.toString() : juce::String();
    }
} // namespace

plugin::WebEditorProduct OstinWebEditor::product (seq::Edition edition)
{
    const bool free = edition == seq::Edition::free;
    plugin::WebEditorProduct product;
    product.slug = free ? "ostin-free" : "ostin";
    product.version = QUILLMERE_PRODUCT_VERSION;
    product.defaultWidth = 1223;
    product.defaultHeight = free ? 657 : 698;
    product.timerIntervalMs = 22;
    product.background = juce::Colour (0xff0f1315);
    product.noticeId = kNoticeId;
    product.faceZip = free ? OstinFreeFace::jsui_zip : OstinFace::jsui_zip;
    product.faceZipSize = (size_t) (free ? OstinFreeFace::jsui_zipSize : OstinFace::jsui_zipSize);
    product.factoryFolder = juce::File (QUILLMERE_PRODUCT_PRESET_SOURCE_DIR);
    product.maxScale = 1.6f;
    // The grid keeps the size the page first measured, whatever it reports later.
    product.designSizeFixed = true;
    return product;
}

plugin::WebEditorServices OstinWebEditor::services (QuillmereOstinProcessor& p)
{
    return { p, p.getParameterTree(), p.getPresetStore(), p.getFaceState() };
}

OstinWebEditor::OstinWebEditor (QuillmereOstinProcessor& p)
    : plugin::WebEditor (services (p), product (p.getEdition()), [this] (Options o) { return Bridge::addNatives (std::move (o), bridge); }),
      bridge (p)
{
    bridge.dragSource = this;
}

OstinWebEditor::~OstinWebEditor()
{
    // The bridge goes before the base (and cancels a learn): no tick may reach it on the way.
    stopTimer();
}

void OstinWebEditor::timerCallback()
{
    bridge.tick (core, browser.isShowing(), isShowing(),
                 [this] (const juce::Identifier& name, const juce::var& payload) { emitEvent (name, payload); });
}

//==============================================================================
OstinWebEditor::Options OstinWebEditor::Bridge::addNatives (Options options, Bridge& bridge)
{
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    auto* b = &bridge;
    // Chord playback is off in this product: the page offers no chord lane.
    options = std::move (options).withInitialisationData ("ostinChords", false);
    const auto add = [b, &options] (const char* name, juce::var (Bridge::*fn) (Args))
    {
        options = options.withNativeFunction (name, [b, fn] (Args args, Completion done) { done ((b->*fn) (args)); });
    };
    const auto addConst = [b, &options] (const char* name, juce::var (Bridge::*fn) (Args) const)
    {
        options = options.withNativeFunction (name, [b, fn] (Args args, Completion done) { done ((b->*fn) (args)); });
    };
    const auto addPlain = [b, &options] (const char* name, auto fn)
    {
        options = options.withNativeFunction (name, [b, fn] (Args, Completion done) { done (fn (*b)); });
    };
    addConst ("formatKnobValue", &Bridge::formatKnobValue);
    addPlain ("ostinGet", [] (Bridge& x) { return x.ostinGet(); });
    add ("ostinSet", &Bridge::ostinSet);
    add ("ostinAction", &Bridge::ostinAction);
    add ("ostinMidiExport", &Bridge::ostinMidiExport);
    addPlain ("paletteGet", [] (Bridge& x) { return x.paletteGet(); });
    add ("paletteSet", &Bridge::paletteSet);
    addPlain ("followGet", [] (Bridge& x) { return x.followGet(); });
    add ("followSet", &Bridge::followSet);
    addPlain ("synthGet", [] (Bridge& x) { return x.synthGet(); });
    add ("synthSelect", &Bridge::synthSelect);
    add ("ccLearn", &Bridge::ccLearn);
    add ("synthSaveCustom", &Bridge::synthSaveCustom);
    return options;
}

juce::var OstinWebEditor::Bridge::formatKnobValue (Args args) const
{
    return plugin::knobValueText (processor.getParameterTree(), args, {});
}

juce::var OstinWebEditor::Bridge::ostinGet()
{
    const juce::ScopedLock lock (processor.songAccessLock());
    lastSongRevision = processor.songRevision.load();
    return ostin_state::songText (processor.song, processor.scaleName);
}

juce::var OstinWebEditor::Bridge::ostinSet (Args args)
{
    const juce::ScopedLock lock (processor.songAccessLock());
    // The page marks the first change of a gesture: the song before it is the undo step,
    // whether or not the new text reads.
    if (args.size() > 1 && (bool) args[1])
        processor.pushUndo();
    if (ostin_state::songFromVar (plugin::parseGuardedJson (textArg (args, 0)), processor.song, processor.scaleName))
    {
        processor.publish();
        processor.markEdited();
    }
    // The revision stays: the page's own edit comes back to it as no "ostinSong".
    return true;
}

juce::var OstinWebEditor::Bridge::ostinAction (Args args)
{
    const juce::ScopedLock lock (processor.songAccessLock());
    const auto action = textArg (args, 0);
    const int index = plugin::nativeargs::toInt (args, 1, -1);
    const auto reply = processor.runAction (action, index);
    // The reply carries the song: the timer sends no "ostinSong" for it.
    lastSongRevision = processor.songRevision.load();
    // An action the edition lacks answers nothing; sent as is it would be no JSON at all.
    return reply.isUndefined() ? juce::var() : reply;
}

juce::var OstinWebEditor::Bridge::ostinMidiExport (Args args)
{
    juce::File file;
    {
        const juce::ScopedLock lock (processor.songAccessLock());
        file = processor.exportMidi();
    }
    if (file == juce::File())
        return false;
    // A drag that cannot start shows the written file instead: the file is there either way.
    return plugin::filedrag::dragOrReveal (file, textArg (args, 0) == "drag", dragSource);
}

juce::var OstinWebEditor::Bridge::paletteGet() const { return processor.lanePalette(); }

juce::var OstinWebEditor::Bridge::paletteSet (Args args)
{
    // The tree is what the host's state calls copy, from threads of their own.
    const juce::ScopedLock lock (processor.songAccessLock());
    // The free edition's palette is fixed at 0.
    if (processor.getEdition() == seq::Edition::full)
        processor.setLanePalette (plugin::nativeargs::toInt (args, 0, 0));
    return processor.lanePalette();
}

juce::var OstinWebEditor::Bridge::followGet() const { return processor.followState(); }

juce::var OstinWebEditor::Bridge::normalisedFollow (const juce::String& text)
{
    const auto value = plugin::parseGuardedJson (text);
    const auto on = value["on"];
    const auto mode = value["mode"];
    int m = 1;
    if (isNumber (mode) && std::isfinite ((double) mode))
        m = (int) std::clamp ((double) mode, 1.0, 5.0);
    return object ({ { "on", on.isBool() && (bool) on },
                     { "mode", m },
                     { "id", plainText (value["id"]).substring (0, 64) },
                     { "name", plainText (value["name"]).substring (0, 80) } });
}

juce::var OstinWebEditor::Bridge::followSet (Args args)
{
    const juce::ScopedLock lock (processor.songAccessLock());
    processor.getParameterTree().state.setProperty ("drumFollow", ostin_state::oneLineJson (normalisedFollow (textArg (args, 0))), nullptr);
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    return processor.followState();
}

juce::var OstinWebEditor::Bridge::synthGet() const
{
    return object ({ { "selected", processor.synthProfile() }, { "custom", processor.customSynths() } });
}

juce::var OstinWebEditor::Bridge::synthSelect (Args args)
{
    const juce::ScopedLock lock (processor.songAccessLock());
    processor.setSynthProfile (textArg (args, 0));
    return processor.synthProfile();
}

juce::var OstinWebEditor::Bridge::ccLearn (Args args)
{
    // Only a number names a lane: a text or anything else cancels, as no argument does.
    const int lane = ! args.isEmpty() && isNumber (args[0]) ? plugin::nativeargs::toInt (args[0]) : -1;
    if (lane == 0 || lane == 1)
    {
        // Cleared first: a controller taken for an earlier arming does not land on this lane.
        processor.learnedController.store (-1);
        processor.learnLane.store (lane);
    }
    else
    {
        cancelLearn();
    }
    return processor.learnLane.load();
}

juce::var OstinWebEditor::Bridge::synthSaveCustom (Args args)
{
    const auto profiles = ostin_state::synthProfilesFromVar (plugin::parseGuardedJson (textArg (args, 0)));
    // A failed write is not reported: the reply is what the file holds.
    plugin::writeJsonFile (customSynthsFile (processor.getName()), profiles);
    return processor.customSynths();
}

void OstinWebEditor::Bridge::cancelLearn() noexcept
{
    processor.learnLane.store (-1);
    processor.learnedController.store (-1);
}

juce::var OstinWebEditor::Bridge::songEvent() const
{
    juce::Array<juce::var> flash;
    for (int step : processor.flashList())
        flash.add (step);
    return object ({ { "song", ostin_state::songText (processor.song, processor.scaleName) }, { "flash", flash } });
}

void OstinWebEditor::Bridge::tick (plugin::WebEditorCore& core, bool browserShowing, bool, const EventSink& emit)
{
    if (core.updatePresetSelection (browserShowing))
        emit ("presetSelection", {});

    auto& p = processor;
    Position now { p.uiStep.load(), p.uiPlaying.load(), p.uiHost.load(), p.uiPattern.load(), p.uiKeysOffset.load(),
                   p.uiHeldCount.load(), 0 };
    {
        const juce::ScopedLock lock (p.songAccessLock());
        now.clipBars = p.clipBars();
    }
    // Unchanged, it repeats on every 22nd tick, so a page that missed one catches up.
    if (! (now == lastPosition) || unchangedTicks++ >= 21)
    {
        lastPosition = now;
        unchangedTicks = 0;
        emit ("ostinPos", object ({ { "step", now.step }, { "playing", now.playing }, { "host", now.host }, { "pattern", now.pattern },
                                    { "keys", now.keys }, { "held", now.held }, { "clipBars", now.clipBars } }));
    }

    const int controller = p.learnedController.exchange (-1);
    if (controller >= 0 && controller <= 119)
    {
        const int lane = p.learnLane.exchange (-1);
        if (lane >= 0)
        {
            if (auto* parameter = p.getParameterTree().getParameter (lane == 0 ? "cc1" : "cc2"))
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) controller));
                parameter->endChangeGesture();
            }
            emit ("ostinLearn", object ({ { "lane", lane }, { "cc", controller } }));
        }
    }

    if (lastSongRevision >= 0)
    {
        const juce::ScopedLock lock (p.songAccessLock());
        if (const int revision = p.songRevision.load(); revision != lastSongRevision)
        {
            lastSongRevision = revision;
            emit ("ostinSong", songEvent());
        }
    }
}
} // namespace vx::ostin
