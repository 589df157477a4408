#pragma once

namespace vx::seq
{
/** Both editions of a sequencer run the same compiled code; the edition is a value. */
enum class Edition
{
    full,
    free
};
} // namespace vx::seq
