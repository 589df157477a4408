// Builds the factory preset files from the recipe list, over the real parameter layout,
// so every value not named in a recipe is the layout's own default.
//
//   make_factory_presets <recipes.txt> <output folder> [--move <anchor>:<id>,<id>...]...
//                        [--as-written] [--base <name>] [--reuse <recipes.txt>]
//
// Built once per product over its layout. A move puts the listed ids, in order, after the
// anchor id in every file, for products whose files keep an order of their own. A file
// holds each value as the parameter settles it (the float the host reads back), or, with
// --as-written, each value a recipe names as the float of its text.
// A recipe is a name line followed by indented lines of id=value settings; values are
// numbers in the parameter's own units (or a fraction such as 8/14), on/off for
// switches, and an item index or item text (quoted when it holds spaces) for choices.
// An indented line "@<property> <text>" stores the text, as it stands, as a property of
// the state tree (the product's own state beside the parameters).
// With a base, every other recipe starts from the base recipe's values and properties
// instead of the layout's defaults, so it lists only what differs from the base.
// Files are rewritten only when they change. Built with QUILLMERE_DRUM_PRESET_SONGS, the
// tool also takes the drum sequencer's song settings (tools/DrumPresetSongs.h) and stores the
// song as the root's tambrelSong; built with QUILLMERE_STEP_PRESET_SONGS, the step sequencer's
// (its layout header's presetSong) as ostinSong.
// With --reuse, a recipe without settings takes those of its name in the other list (an
// edition's presets from the full product's recipes).
#include QUILLMERE_LAYOUT_HEADER

#include "shared/plugin/ParameterHost.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/SafeFile.h"
#include "tools/PresetRecipes.h"

#if QUILLMERE_DRUM_PRESET_SONGS
 #include "tools/DrumPresetSongs.h"
#endif

#include <cmath>
#include <cstdio>
#include <map>

namespace
{
struct Move
{
    juce::String anchor;
    juce::StringArray ids;
};

bool fail (const juce::String& message)
{
    std::fprintf (stderr, "make_factory_presets: %s\n", message.toRawUTF8());
    return false;
}

bool plainValue (juce::RangedAudioParameter& parameter, const juce::String& text, float& value)
{
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        if (text == "on" || text == "off")
        {
            value = text == "on" ? 1.0f : 0.0f;
            return true;
        }
        return false;
    }
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        const int index = choice->choices.indexOf (text);
        if (index >= 0)
            value = (float) index;
        else if (text.containsOnly ("0123456789") && text.isNotEmpty() && text.getIntValue() < choice->choices.size())
            value = (float) text.getIntValue();
        else
            return false;
        return true;
    }
    if (! text.containsOnly ("0123456789.-+e/") || text.isEmpty())
        return false;
    // "8/14" names a tempo-division position without spelling out 0.5714286.
    value = text.containsChar ('/') ? text.upToFirstOccurrenceOf ("/", false, false).getFloatValue()
                                          / text.fromFirstOccurrenceOf ("/", false, false).getFloatValue()
                                    : text.getFloatValue();
    if (! std::isfinite (value))
        return false;
    const auto& range = parameter.getNormalisableRange();
    if (value < range.start || value > range.end)
        return false;
    // Factory values sit on the parameter's interval (the host range no longer moves them
    // there) and on its own legal values.
    const float onInterval = range.interval > 0.0f
                                 ? range.start + range.interval * std::round ((value - range.start) / range.interval)
                                 : value;
    const float tolerance = 1.0e-5f * (range.end - range.start);
    return std::abs (onInterval - value) <= tolerance && std::abs (range.snapToLegalValue (value) - value) <= tolerance;
}

int indexOf (const juce::XmlElement& root, const juce::XmlElement* child)
{
    for (int i = 0; i < root.getNumChildElements(); ++i)
        if (root.getChildElement (i) == child)
            return i;
    return -1;
}

void moveAfter (juce::XmlElement& root, const juce::StringArray& ids, const juce::String& anchor)
{
    auto* previous = root.getChildByAttribute ("id", anchor);
    for (const auto& id : ids)
    {
        auto* child = root.getChildByAttribute ("id", id);
        if (child == nullptr || previous == nullptr)
            return;
        root.removeChildElement (child, false);
        root.insertChildElement (child, indexOf (root, previous) + 1);
        previous = child;
    }
}

juce::String presetText (vx::plugin::ParameterHost& host, const std::vector<Move>& moves, const std::map<juce::String, float>& written,
                         const juce::String& songAttribute, const juce::String& song)
{
    // The state copy keeps its children in id order; the files follow the layout.
    const auto state = vx::plugin::copyVersionedState (host.parameters).createXml();
    juce::XmlElement root (state->getTagName());
    root.setAttribute ("stateVersion", 1);
    for (int i = 0; i < host.parameters.state.getNumProperties(); ++i)
        if (const auto property = host.parameters.state.getPropertyName (i); property.toString() != "stateVersion")
            root.setAttribute (property, host.parameters.state.getProperty (property).toString());
    if (song.isNotEmpty())
        root.setAttribute (songAttribute, song);
    for (auto* p : host.getParameters())
        if (auto* child = state->getChildByAttribute ("id", dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()))
        {
            auto* copy = new juce::XmlElement (*child);
            if (const auto value = written.find (copy->getStringAttribute ("id")); value != written.end())
                copy->setAttribute ("value", (double) value->second);
            root.addChildElement (copy);
        }

    for (const auto& move : moves)
        moveAfter (root, move.ids, move.anchor);
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\n";
    return root.toString (format);
}

bool applyRecipe (vx::plugin::ParameterHost& host, const vx::tools::Recipe& recipe, const juce::String& where,
                  bool asWritten, std::map<juce::String, float>& written)
{
    std::map<juce::String, bool> seen;
    for (const auto& [id, text] : recipe.settings)
    {
#if QUILLMERE_DRUM_PRESET_SONGS
        if (vx::tools::drumpresets::isSongSetting (id))
            continue;
#endif
#if QUILLMERE_STEP_PRESET_SONGS
        if (vx::ostin::isSongSetting (id))
            continue;
#endif
        auto* parameter = host.parameters.getParameter (id);
        if (parameter == nullptr)
            return fail (where + ": no parameter " + id);
        if (! seen.emplace (id, true).second)
            return fail (where + ": " + id + " set twice");
        float value = 0.0f;
        if (! plainValue (*parameter, text, value))
            return fail (where + ": " + id + "=" + text + " is not a value of the parameter");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        if (asWritten)
            written[id] = value;
    }
    for (const auto& [property, text] : recipe.properties)
        host.parameters.state.setProperty (property, text, nullptr);
    return true;
}

bool build (const juce::File& recipeFile, const juce::File& folder, const std::vector<Move>& moves, bool asWritten,
            const juce::String& baseName, const juce::File& reuseFile)
{
    std::vector<vx::tools::Recipe> recipes;
    juce::String error;
    if (! vx::tools::readRecipes (recipeFile, recipes, error))
        return fail (error);
    if (reuseFile != juce::File())
    {
        std::vector<vx::tools::Recipe> others;
        if (! vx::tools::readRecipes (reuseFile, others, error))
            return fail (error);
        for (auto& recipe : recipes)
            if (recipe.settings.empty() && recipe.properties.empty())
                for (const auto& other : others)
                    if (other.name == recipe.name)
                    {
                        recipe.settings = other.settings;
                        recipe.properties = other.properties;
                    }
    }

    vx::plugin::ParameterHost host (QUILLMERE_LAYOUT_FUNCTION(), QUILLMERE_PRODUCT_NAME);
    for (const auto& move : moves)
    {
        auto named = move.ids;
        named.add (move.anchor);
        for (const auto& id : named)
            if (host.parameters.getParameter (id) == nullptr)
                return fail ("a move names no parameter " + id);
    }
    const vx::tools::Recipe* base = nullptr;
    for (const auto& recipe : recipes)
        if (baseName.isNotEmpty() && recipe.name == baseName)
            base = &recipe;
    if (baseName.isNotEmpty() && base == nullptr)
        return fail ("no base recipe " + baseName);

    std::map<juce::String, int> names;
    for (const auto& recipe : recipes)
    {
        const auto where = recipeFile.getFileName() + ":" + juce::String (recipe.line) + " " + recipe.name;
        if (! names.emplace (recipe.name, recipe.line).second)
            return fail (where + ": name used twice");
        if (recipe.name.containsAnyOf ("/\\:*?\"<>|;"))
            return fail (where + ": the name cannot be a file name");

        for (auto* p : host.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());

        juce::String song, songAttribute = "tambrelSong";
#if QUILLMERE_DRUM_PRESET_SONGS
        vx::seq::drums::DrumSong drumSong;
        juce::String error;
        if (! vx::tools::drumpresets::presetSong (recipe.name, recipe.settings, drumSong, error))
            return fail (where + ": " + error);
        song = tambrel_state::songText (drumSong);
#endif

        std::map<juce::String, float> written;
        host.parameters.state.removeAllProperties (nullptr);
        if (base != nullptr && base != &recipe && ! applyRecipe (host, *base, where + " (base)", asWritten, written))
            return false;
        if (! applyRecipe (host, recipe, where, asWritten, written))
            return false;

#if QUILLMERE_STEP_PRESET_SONGS
        // After the parameters: the song is diced with their values.
        songAttribute = "ostinSong";
        if (juce::String songError; ! vx::ostin::presetSong (recipe.name, recipe.settings, host.parameters, song, songError))
            return fail (where + ": " + songError);
#endif

        const auto target = folder.getChildFile (recipe.name + ".xml");
        const auto text = presetText (host, moves, written, songAttribute, song);
        if (! target.existsAsFile() || target.loadFileAsString() != text)
        {
            // A short write here would be compiled into the plug-in as a broken preset.
            juce::MemoryOutputStream bytes;
            bytes.writeText (text, false, false, "\n");
            if (vx::plugin::writeFileSafely (target, bytes.getData(), bytes.getDataSize()).failed())
                return fail ("cannot write " + target.getFullPathName());
        }
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<Move> moves;
    bool asWritten = false;
    juce::String baseName, reuse;
    bool usage = argc < 3;
    for (int i = 3; i < argc && ! usage; ++i)
    {
        const juce::String option (argv[i]);
        const juce::String move = option == "--move" && i + 1 < argc ? juce::String (argv[i + 1]) : juce::String();
        if (option == "--as-written")
        {
            asWritten = true;
        }
        else if (option == "--base" && i + 1 < argc)
        {
            baseName = argv[++i];
        }
        else if (option == "--reuse" && i + 1 < argc)
        {
            reuse = argv[++i];
        }
        else if (move.containsChar (':'))
        {
            moves.push_back ({ move.upToFirstOccurrenceOf (":", false, false),
                               juce::StringArray::fromTokens (move.fromFirstOccurrenceOf (":", false, false), ",", "") });
            ++i;
        }
        else
        {
            usage = true;
        }
    }
    if (usage)
    {
        std::fprintf (stderr, "usage: make_factory_presets <recipes.txt> <output folder> [--move <anchor>:<id>,<id>...]... [--as-written] [--base <name>] [--reuse <recipes.txt>]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    folder.createDirectory();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return build (cwd.getChildFile (argv[1]), folder, moves, asWritten, baseName, reuse.isEmpty() ? juce::File() : cwd.getChildFile (reuse))
               ? 0
               : 1;
}
