// The web view on Linux runs in a child process. A plug-in cannot re-exec its host,
// so JUCE writes this small program out and runs it as:
//   helper <plugin.so> <entry symbol> args...
// It loads the plug-in library and hands over to the named entry point.
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
// When we are slow to quit (a loaded machine), the plug-in's side sends SIGTERM and then
// waits until it sees a normal exit; death by the signal itself would leave the host's
// message thread spinning there for ever.
extern "C" void exitOnTerm (int)
{
    ::_exit (128 + SIGTERM);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return 1;

    struct sigaction onTerm {};
    onTerm.sa_handler = exitOnTerm;
    sigemptyset (&onTerm.sa_mask);
    ::sigaction (SIGTERM, &onTerm, nullptr);

    void* library = dlopen (argv[1], RTLD_LAZY);
    if (library == nullptr)
    {
        std::fprintf (stderr, "%s\n", dlerror());
        return 1;
    }

    using Entry = int (*) (int, const char* const*);
    auto entry = reinterpret_cast<Entry> (dlsym (library, argv[2]));
    if (entry == nullptr)
    {
        std::fprintf (stderr, "%s\n", dlerror());
        return 1;
    }

    return entry (argc - 3, argv + 3);
}
