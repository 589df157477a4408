// Builds the factory preset files from the recipe list, over the real parameter layout,
// so every value not named in a recipe is the layout's own default.
//
//   make_factory_presets <recipes.txt> <output folder> [--move <anchor>:<id>,<id>...]... [--reuse <recipes.txt>]
//
// Built once per product over its layout. A move puts the listed ids, in order, after the
// anchor id in every file, for products whose files keep an order of their own.
// A recipe is a name line followed by indented lines of id=value settings; values are
// numbers in the parameter's own units (or a fraction such as 8/14), on/off for
// switches, and an item index or item text (quoted when it holds spaces) for choices.
// Files are rewritten only when they change.
// With --reuse, a recipe without settings takes those of its name in the other list (an
// edition's presets from the full product's recipes). A product with a preset hook
// (QUILLMERE_PRESET_HOOK, declared in its layout header) gets the settings that name no
// parameter, and adds what its files hold beside the parameters.
#include QUILLMERE_LAYOUT_HEADER

#include "shared/plugin/ParameterHost.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/SafeFile.h"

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

struct Recipe
{
    juce::String name;
    int line = 0;
    std::vector<std::pair<juce::String, juce::String>> settings;
};

bool fail (const juce::String& message)
{
    std::fprintf (stderr, "make_factory_presets: %s\n", message.toRawUTF8());
    return false;
}

juce::StringArray tokens (const juce::String& text)
{
    juce::StringArray out;
    out.addTokens (text, " \t", "\"");
    out.removeEmptyStrings();
    return out;
}

bool readRecipes (const juce::File& file, std::vector<Recipe>& recipes)
{
    juce::StringArray lines;
    file.readLines (lines);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (line.trim().isEmpty() || line.trimStart().startsWithChar ('#'))
            continue;
        if (! juce::CharacterFunctions::isWhitespace (line[0]))
        {
            recipes.push_back ({ line.trim(), i + 1, {} });
            continue;
        }
        if (recipes.empty())
            return fail ("line " + juce::String (i + 1) + ": settings before the first name");
        for (const auto& token : tokens (line))
        {
            const int equals = token.indexOfChar ('=');
            if (equals <= 0)
                return fail ("line " + juce::String (i + 1) + ": expected id=value, got " + token);
            recipes.back().settings.push_back ({ token.substring (0, equals), token.substring (equals + 1).unquoted() });
        }
    }
    return true;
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

juce::String presetText (vx::plugin::ParameterHost& host, const std::vector<Move>& moves, const Recipe& recipe,
                         const std::vector<std::pair<juce::String, juce::String>>& extra, juce::String& error)
{
    // The state copy keeps its children in id order; the files follow the layout.
    const auto state = vx::plugin::copyVersionedState (host.parameters).createXml();
    juce::XmlElement root (state->getTagName());
    root.setAttribute ("stateVersion", 1);
    for (auto* p : host.getParameters())
        if (auto* child = state->getChildByAttribute ("id", dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()))
            root.addChildElement (new juce::XmlElement (*child));

    for (const auto& move : moves)
        moveAfter (root, move.ids, move.anchor);
#ifdef QUILLMERE_PRESET_HOOK
    if (! QUILLMERE_PRESET_HOOK (recipe.name, extra, host.parameters, root, error))
        return {};
#else
    juce::ignoreUnused (recipe);
    if (! extra.empty())
    {
        error = "no parameter " + extra.front().first;
        return {};
    }
#endif
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\n";
    return root.toString (format);
}

bool build (const juce::File& recipeFile, const juce::File& folder, const std::vector<Move>& moves, const juce::File& reuseFile)
{
    std::vector<Recipe> recipes;
    if (! readRecipes (recipeFile, recipes))
        return false;
    if (reuseFile != juce::File())
    {
        std::vector<Recipe> others;
        if (! readRecipes (reuseFile, others))
            return false;
        for (auto& recipe : recipes)
            if (recipe.settings.empty())
                for (const auto& other : others)
                    if (other.name == recipe.name)
                        recipe.settings = other.settings;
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

        std::map<juce::String, bool> seen;
        std::vector<std::pair<juce::String, juce::String>> extra;
        for (const auto& [id, text] : recipe.settings)
        {
            auto* parameter = host.parameters.getParameter (id);
            if (parameter == nullptr)
            {
                extra.push_back ({ id, text });
                continue;
            }
            if (! seen.emplace (id, true).second)
                return fail (where + ": " + id + " set twice");
            float value = 0.0f;
            if (! plainValue (*parameter, text, value))
                return fail (where + ": " + id + "=" + text + " is not a value of the parameter");
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        const auto target = folder.getChildFile (recipe.name + ".xml");
        juce::String error;
        const auto text = presetText (host, moves, recipe, extra, error);
        if (text.isEmpty())
            return fail (where + ": " + error);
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
    juce::String reuse;
    for (int i = 3; i < argc; i += 2)
    {
        if (i + 1 < argc && juce::String (argv[i]) == "--reuse")
        {
            reuse = argv[i + 1];
            continue;
        }
        const juce::String move = i + 1 < argc && juce::String (argv[i]) == "--move" ? juce::String (argv[i + 1]) : juce::String();
        if (! move.containsChar (':'))
            argc = 0;
        else
            moves.push_back ({ move.upToFirstOccurrenceOf (":", false, false),
                               juce::StringArray::fromTokens (move.fromFirstOccurrenceOf (":", false, false), ",", "") });
    }
    if (argc < 3 || argc % 2 == 0)
    {
        std::fprintf (stderr, "usage: make_factory_presets <recipes.txt> <output folder> [--move <anchor>:<id>,<id>...]... [--reuse <recipes.txt>]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    folder.createDirectory();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return build (cwd.getChildFile (argv[1]), folder, moves, reuse.isEmpty() ? juce::File() : cwd.getChildFile (reuse)) ? 0 : 1;
}
