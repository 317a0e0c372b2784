// This program shows real Qt WebEngine pages, and Chromium inside the library
// frees some of its objects with another size than they were made with (no
// frame of ours in the report). In a sanitizer build that one check is off for
// this program; the rest of AddressSanitizer stays on.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
