// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#if defined(__x86_64__) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
// The header is C: clang's C++ lacks the C99 _Bool that g++ takes as an extension.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define TESSIVAR_GLIBC_CPU_FEATURES 1
#endif
#endif

namespace tessivar {

// Whether code built for AVX2 and FMA may run here. Asked of what the C
// library found when the program started, not of the compiler's own probe,
// which runs cpuid again in every process that links it (and cpuid traps in
// a virtual machine).
inline bool cpu_has_avx2_fma() {
#if defined(TESSIVAR_GLIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(FMA);
#elif defined(__x86_64__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

}  // namespace tessivar
