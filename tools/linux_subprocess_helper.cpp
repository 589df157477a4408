// The web view on Linux runs in a child process. A plug-in cannot re-exec its host,
// so JUCE writes this small program out and runs it as:
//   helper <plugin.so> <entry symbol> args...
// It loads the plug-in library and hands over to the named entry point.
#include <cstdio>
#include <dlfcn.h>

int main (int argc, char** argv)
{
    if (argc < 3)
        return 1;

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
