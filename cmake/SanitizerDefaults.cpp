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
// code of ours can free are listed in this file. The runtime does not follow
// the thread-local blocks that libraries loaded later (the GL driver) take:
// with glibc's layout it now and then takes a block's header for a range and
// the leak check itself crashes at exit ("Tracer caught signal 11").
const char* __lsan_default_options()
{
    return "suppressions=" BREVANT_LSAN_SUPPRESSIONS ":print_suppressions=0:intercept_tls_get_addr=0";
}

// The leak check runs at exit, after libraries such as the GL driver that Mesa
// loads were unloaded: what their globals still held looks leaked then, with
// no stack to name it (the library is gone). A sanitizer build keeps every
// library loaded to the end, so their memory stays reachable.
int dlclose(void*)
{
    return 0;
}

}
