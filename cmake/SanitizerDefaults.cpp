// Linked into every program and test program of a sanitizer build: the
// sanitizers' default options, so that a plain `ctest` in that build runs with
// them (the environment's ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still
// come on top).
extern "C" {

// A runtime error ends the program that made it, so the test that triggered it fails.
const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// Leaks inside system libraries (GL drivers, D-Bus, fontconfig, ...) that no
// code of ours can free are listed in this file.
const char* __lsan_default_options()
{
    return "suppressions=" BREVANT_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

}
