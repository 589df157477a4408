/*
 * Draws random preset values with the units and odds of each knob, so that the same generator
 * state gives the same map.
 */
#include "PollexRandomiser.h"

namespace vx::pollex
{
std::map<juce::String, float> randomisedValues (juce::Random& random)
{
    // The draws keep this order: the shared generator's sequence is the randomiser's.
    std::map<juce::String, float> values;
    // Gives 1 down to 12/18, which the density knob reads as rows 0 to 6.
    values["density"] = 1.0f - (float) random.nextInt (7) / 18.0f;
    // Drawn here but used below for bit and drive; moving it would shift all later draws.
    const float gate = random.nextFloat();
    values["offset"] = 0.0f;
    values["feedback"] = random.nextFloat() * 50.0f;
    values["filter"] = random.nextFloat() < 0.6f ? 100.0f : 50.0f + random.nextFloat() * 50.0f;
    values["reso"] = random.nextFloat() * 60.0f;
    values["scatter"] = random.nextFloat() * 60.0f;
    values["reverse"] = random.nextFloat() < 0.5f ? 0.0f : random.nextFloat() * 80.0f;
    values["chance"] = random.nextFloat() < 0.8f ? 100.0f : 60.0f + random.nextFloat() * 40.0f;
    const bool crushed = gate >= 0.4f;
    values["bit"] = crushed ? random.nextFloat() * 80.0f : 0.0f;
    values["drive"] = crushed ? random.nextFloat() * 80.0f : 0.0f;
    values["rmix"] = random.nextFloat() * 60.0f;
    values["scaleon"] = 0.0f;
    return values;
}
} // namespace vx::pollex
