// A property check for harnesses: on failure prints what was violated and
// aborts, which libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define TAVRI_FUZZ_CHECK(condition)                                                   \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// Two JSON values that must be equal; on failure both are printed.
#define TAVRI_FUZZ_CHECK_JSON_EQ(a, b)                                               \
  do {                                                                               \
    if (!((a) == (b))) {                                                             \
      std::fprintf(stderr, "%s:%d: property violated: %s == %s\n%s\n%s\n", __FILE__, \
                   __LINE__, #a, #b, (a).toStyledString().c_str(),                   \
                   (b).toStyledString().c_str());                                    \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)
