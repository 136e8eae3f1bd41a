// Marks a plain pixel loop that the compiler vectorises to be built more than
// once on x86-64 (GCC): for AVX-512 and AVX2 besides the base instruction
// set, the widest the processor offers being chosen when the library is
// loaded. The clones run the same operations in wider registers (no fused
// multiply-adds: -ffp-contract=off holds for them too), so every clone gives
// the same values. arm64 has its vector unit in the base instruction set.
// ThreadSanitizer builds keep one version: the clone resolver runs while the
// program is being relocated, before the sanitizer's runtime is set up.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define TAVRI_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define TAVRI_VECTOR_CLONES
#endif
