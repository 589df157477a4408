#pragma once

#include "Grainer.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The frozen loop in the host session: the element FreezeLoop with its eight attributes and
    the loop, zlib-compressed, in the memory block's base-64 text. */
namespace vx::grain::freeze_state
{
using LoopSnapshot = vx::dsp::Grainer::LoopSnapshot;

/** Bytes of one spawn record in the stored form (packed, little-endian). */
constexpr int kRecordBytes = 50;
constexpr int kMaxBufferSize = 5000000;

/** The FreezeLoop element of a loop and its host anchor (-1 for none). */
std::unique_ptr<juce::XmlElement> toXml (const LoopSnapshot& loop, double anchorPpq);

/** Reads a FreezeLoop element: range checks, clamps, a stable sort of the records by time and
    cleaned buffers. False (loop and anchor untouched) when anything is refused. */
bool fromXml (const juce::XmlElement& element, LoopSnapshot& loop, double& anchorPpq);

/** The block MemoryBlock::fromBase64Encoding would give, refused (false) when its byte count
    is negative, above what the characters can hold or above the host-state limit: JUCE sizes
    the block from that count before decoding anything. */
bool decodeBase64Block (const juce::String& text, juce::MemoryBlock& block);
} // namespace vx::grain::freeze_state
