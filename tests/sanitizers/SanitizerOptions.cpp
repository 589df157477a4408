// Start-up options of the sanitizer runtimes, compiled into the checked test and fuzz
// programs so that ctest, the build's test discovery and a plain run all behave alike.
// The environment's ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS still override them.

#include <dlfcn.h>

#define QM_SANITIZER_HOOK extern "C" __attribute__ ((visibility ("default"), used)) const char*

QM_SANITIZER_HOOK __asan_default_options()
{
    return "detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1";
}

QM_SANITIZER_HOOK __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// Leaks inside system libraries that are not ours to fix; see the file for each one.
QM_SANITIZER_HOOK __lsan_default_options()
{
    return "suppressions=" QUILLMERE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

QM_SANITIZER_HOOK __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}

namespace
{
// Leaks are reported after static destructors, by when JUCE has closed the libcurl it opens
// for HTTP and with it the TLS libraries: kept mapped, their reports name the library that
// holds the memory, which the suppressions need. The same name JUCE tries first.
const bool keepLibcurlMapped = dlopen ("libcurl.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;
} // namespace
