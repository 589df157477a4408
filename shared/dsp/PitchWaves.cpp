/*
 * Computes modulation waves as pure functions of wave number and phase, with no state kept between
 * calls. waveValue reduces the phase to one cycle, then picks a formula: curves use cosines,
 * powers or an eased ramp, stepped waves read semitone tables. isSteppedWave lists the same wave
 * numbers by hand, so the two must change together.
 */
#include "PitchWaves.h"
#include "Coefficients.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp::pitch
{
namespace
{

double smooth (double t) noexcept
{
    t = std::clamp (t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Table entries are semitones, returned as fractions of an octave: kArpMajor at d = 0.4 reads slot
// 2, giving 7 / 12. The bound keeps d = 1 inside the table.
template <int N>
double step (const int (&table)[N], double d, int steps) noexcept
{
    return table[std::min ((int) (steps * d), steps - 1)] / 12.0;
}

double frac (double x) noexcept { return x - std::floor (x); }
} // namespace

bool isSteppedWave (int wave) noexcept
{
    return wave == 4 || wave == 5 || (wave >= 12 && wave <= 20);
}

double waveValue (int wave, double phase) noexcept
{
    // A tiny negative phase can round to exactly 1 here, so each case must accept d = 1.
    const double d = std::clamp (phase - std::floor (phase), 0.0, 1.0);
    using namespace waves;

    switch (wave)
    {
        case 0: return 0.5 - 0.5 * std::cos (2.0 * kPi * d);
        case 1: return d < 0.5 ? 2.0 * d : 2.0 - 2.0 * d;
        case 2: return d;
        case 3: return 1.0 - d;
        case 4: return d < 0.5 ? 0.0 : 1.0;
        case 5: return d < 0.25 ? 1.0 : 0.0;
        case 6: return d < 0.5 ? smooth (2.0 * d) : 1.0;
        case 7: return d < 0.5 ? 1.0 - smooth (2.0 * d) : 0.0;
        case 8: return d < 0.2 ? smooth (d / 0.2) : 1.0 - smooth ((d - 0.2) / 0.8);
        case 9:
        {
            // Each of four levels holds for 70% of its quarter, then eases to the next; the last
            // returns to 0, closing the cycle without a jump.
            const double q = 4.0 * d;
            const int j = std::min ((int) q, 3);
            const double held = j / 3.0;
            if (q - j < 0.7)
                return held;
            const double next = j == 3 ? 0.0 : (j + 1) / 3.0;
            return held + smooth ((q - j - 0.7) / 0.3) * (next - held);
        }
        case 10: return std::abs (std::sin (2.0 * kPi * d));
        case 11: return (1.0 - d) * (1.0 - d) * (1.0 - d);
        case 12: return step (kSteps8, d, 8);
        case 13: return step (kSteps16, d, 16);
        case 14: return step (kOctaves, d, 8);
        case 15: return step (kArpMajor, d, 6);
        case 16: return step (kArpMinor, d, 6);
        case 17: return step (kFifths, d, 8);
        case 18: return step (kStairsUp, d, 8);
        case 19: return step (kStairsDown, d, 8);
        case 20: return step (kStutter, d, 16);
        case 21:
        {
            const double r = 8.0 * d;
            // The modulo maps d = 1 to entry 0.
            const int i = (int) r % 8;
            const double h = std::cos (kPi * frac (r));
            return kWander[i] + (kWander[(i + 1) % 8] - kWander[i]) * (0.5 - 0.5 * h);
        }
        case 22: return d + 0.25 * d * std::sin (12.0 * kPi * d);
        case 23: return frac (4.0 * d);
        default: return 0.0;
    }
}
} // namespace vx::dsp::pitch
