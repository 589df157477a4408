// Writes the demo phrase the main job renders through the plug-ins (DemoPhrase.h) as a
// stereo 24-bit 48 kHz WAV.
//
//   make_demo_sample <out.wav>
#include "DemoPhrase.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: make_demo_sample <out.wav>\n");
        return 2;
    }

    const auto samples = vx::tools::demoPhrase();
    vx::tools::Wav24Writer wav (vx::tools::kDemoRate, 2, static_cast<int> (samples.size() / 2));
    for (const double v : samples)
        wav.sample (v);
    if (! wav.save (argv[1]))
    {
        std::fprintf (stderr, "make_demo_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
