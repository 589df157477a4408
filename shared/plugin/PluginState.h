#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vx::plugin
{
class PresetStore;
struct FaceState;
class HostBypass;

/** Outside text (host state, files, network replies) above this size is refused. */
constexpr int kMaxTextBytes = 33554432;
/** Deeper XML or JSON nesting is refused before parsing. */
constexpr int kMaxNesting = 64;

/** A deep copy of the parameter tree with every current value written into it and
    stateVersion = 1 (an invalid tree when the state has none). */
juce::ValueTree copyVersionedState (juce::AudioProcessorValueTreeState& parameters);

/** Gives every PARAM child whose id names a parameter and whose value is NaN or
    infinite that parameter's default, in its own units. Returns the tree. */
juce::ValueTree sanitisedState (juce::ValueTree tree, juce::AudioProcessorValueTreeState& parameters);

/** Parses XML text behind the size, UTF-8 and nesting guards; nullptr when refused or malformed. */
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text);

/** True when the JSON text's array/object nesting never exceeds maximumDepth.
    Strings are tracked as JUCE's JSON parser reads them (double or single quoted). */
bool jsonNestingWithin (const juce::String& text, int maximumDepth);

/** True when XML element nesting never exceeds maximumDepth. The bytes are read as the
    XML parser reads them: comments, CDATA, processing instructions and declarations are
    skipped, quotes count only inside start tags, and anything left unterminated fails, as
    do what the parser cannot read safely: entity declarations, processing instructions
    inside an element, and any "&" that does not start one of the five named references
    or a numeric reference of a character closed by ";". */
bool xmlNestingWithin (const char* bytes, size_t count, int maximumDepth);

/** JSON text parsed behind the size, UTF-8 and nesting guards; a void var when refused. */
juce::var parseGuardedJson (const juce::String& text);

/** The nine characters a preset name may not hold are removed, then the name is trimmed. */
juce::String sanitisePresetName (const juce::String& name);

//==============================================================================
// The host session record: the framework's binary XML wrapper ("VC2!", length, text, 0)
// around the parameter XML, plus the preset selection and the face record.

/** Writes the binary wrapper around the single-line form of xml. */
void writeHostRecord (const juce::XmlElement& xml, juce::MemoryBlock& destData);

/** Unwraps and parses a host record; nullptr when any guard refuses it. */
std::unique_ptr<juce::XmlElement> readHostRecord (const void* data, int sizeInBytes);

/** The parameter state with the selection and the face record, wrapped for the host.
    A host bypass that is on adds hostBypass="1" (the host's own bypass lives outside the
    tree; VST3 hosts expect it back from the plug-in's state). */
void saveHostState (juce::AudioProcessorValueTreeState& parameters, PresetStore& store, FaceState& face,
                    juce::MemoryBlock& destData, const HostBypass* bypass = nullptr);

/** What saveHostState wraps; for products that add elements of their own before the wrapper.
    nullptr when the state has none. */
std::unique_ptr<juce::XmlElement> hostStateXml (juce::AudioProcessorValueTreeState& parameters, PresetStore& store,
                                                FaceState& face, const HostBypass* bypass = nullptr);

/** Restores what saveHostState wrote. A refused record changes nothing and returns false.
    The tree is applied through the store's apply step; the host bypass is on only when the
    record says so. */
bool restoreHostState (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters,
                       PresetStore& store, FaceState& face, HostBypass* bypass = nullptr);

/** restoreHostState after the unwrapping, on a record a product has already taken its own
    elements from. */
bool restoreHostXml (juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters, PresetStore& store,
                     FaceState& face, HostBypass* bypass = nullptr);

/** Restore steps for products that read further attributes of their own: each takes its
    attributes off the root. */
void restorePresetSelection (juce::XmlElement& root, PresetStore& store);
void restoreFaceRecord (juce::XmlElement& root, FaceState& face);
} // namespace vx::plugin
