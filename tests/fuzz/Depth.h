#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

namespace vx::fuzz
{
/** Element levels of a parsed document. */
inline int depthOf (const juce::XmlElement& e)
{
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        deepest = std::max (deepest, depthOf (*child));
    return 1 + deepest;
}

/** Array and object levels of a parsed JSON value. */
inline int depthOf (const juce::var& v)
{
    int deepest = 0;
    if (auto* array = v.getArray())
        for (auto& item : *array)
            deepest = std::max (deepest, depthOf (item));
    else if (auto* object = v.getDynamicObject())
        for (auto& property : object->getProperties())
            deepest = std::max (deepest, depthOf (property.value));
    else
        return 0;
    return 1 + deepest;
}
} // namespace vx::fuzz
