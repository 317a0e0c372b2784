#pragma once
// Whether this test program is built with AddressSanitizer (the asan preset, the
// fuzz build): every step runs many times slower, so a test that bounds a run's
// time allows for it.

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

} // namespace testsupport
