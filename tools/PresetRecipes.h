#pragma once

// The factory presets' recipe files: a line at the margin names a preset, the indented lines
// under it hold id=value settings (a value with spaces in double quotes), or "@<property> <text>"
// for a property of the state tree; "#" starts a comment line.

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace vx::tools
{
struct Recipe
{
    juce::String name;
    int line = 0;
    std::vector<std::pair<juce::String, juce::String>> settings;
    std::vector<std::pair<juce::String, juce::String>> properties;
};

/** False with the line and what is wrong in error. */
inline bool readRecipes (const juce::File& file, std::vector<Recipe>& recipes, juce::String& error)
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
            recipes.push_back ({ line.trim(), i + 1, {}, {} });
            continue;
        }
        if (recipes.empty())
        {
            error = "line " + juce::String (i + 1) + ": settings before the first name";
            return false;
        }
        if (line.trimStart().startsWithChar ('@'))
        {
            const auto text = line.trimStart().substring (1);
            const auto property = text.upToFirstOccurrenceOf (" ", false, false);
            if (! juce::Identifier::isValidIdentifier (property))
            {
                error = "line " + juce::String (i + 1) + ": expected @property text";
                return false;
            }
            recipes.back().properties.push_back ({ property, text.fromFirstOccurrenceOf (" ", false, false).trim() });
            continue;
        }
        juce::StringArray tokens;
        tokens.addTokens (line, " \t", "\"");
        tokens.removeEmptyStrings();
        for (const auto& token : tokens)
        {
            const int equals = token.indexOfChar ('=');
            if (equals <= 0)
            {
                error = "line " + juce::String (i + 1) + ": expected id=value, got " + token;
                return false;
            }
            recipes.back().settings.push_back ({ token.substring (0, equals), token.substring (equals + 1).unquoted() });
        }
    }
    return true;
}
} // namespace vx::tools
