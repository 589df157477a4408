#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace vx::seq
{
/** A JSON document read into one flat table, for the song readers' own texts: the framework's
    parser builds a var per value, which is most of the cost of an undo. It reads strictly
    (ASCII, strings without escapes, plain numbers of up to 17 digits, no trailing commas) and
    refuses whatever the framework's parser might read differently, so that a reader can fall
    back to it; what it accepts reads as the framework's parse of the same text. */
class FlatJson
{
private:
    enum Type : unsigned char
    {
        nullType,
        booleanType,
        numberType,
        stringType,
        arrayType,
        objectType
    };

    struct Node
    {
        Type type = nullType;
        double value = 0.0;
        int first = 0, count = 0;        // children, in kids
        int keyStart = 0, keyLength = 0; // the member's name in the text
    };

public:
    /** False when the text is not one JSON object in the strict form, or more than the size
        and nesting guards allow (32 MiB, 64 levels). */
    bool parseObject (const juce::String& text);

    /** One value of the document (void when absent), valid while the document is unchanged. */
    class Value
    {
    public:
        bool isObject() const noexcept { return node != nullptr && node->type == objectType; }
        bool isArray() const noexcept { return node != nullptr && node->type == arrayType; }
        /** A number or a boolean (1 or 0); strings never count. Always finite. */
        bool isFiniteNumber() const noexcept { return node != nullptr && (node->type == numberType || node->type == booleanType); }
        double number() const noexcept { return node != nullptr ? node->value : 0.0; }
        int size() const noexcept { return isArray() ? node->count : 0; }
        Value operator[] (int index) const noexcept;
        /** The last member of that name, as the framework's parser keeps it. */
        Value operator[] (const char* key) const noexcept;

    private:
        friend class FlatJson;
        const FlatJson* doc = nullptr;
        const Node* node = nullptr;
    };

    Value root() const noexcept;

private:
    bool parseValue (int depth, int& index);
    bool parseString (int& start, int& length);
    bool parseNumber (double& value);
    void skipSpace() noexcept;
    bool peek (char c) const noexcept { return at < bytes.size() && bytes[at] == c; }

    std::string bytes;
    std::size_t at = 0;
    std::vector<Node> nodes;
    std::vector<int> kids, scratch;
};
} // namespace vx::seq
