#pragma once
// <regex>, for whoever needs it. GCC 12 at -O1 (the sanitizer trees) takes the
// std::function members of the regex compiler's states for uninitialised
// (-Wmaybe-uninitialized inside std_function.h); the warning is about the
// library's own code, so it is off for this header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
