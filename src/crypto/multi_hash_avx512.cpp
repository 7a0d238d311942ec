// The multi-buffer rounds in AVX-512's 512-bit registers: 8 SHA-512 or 16
// SHA-1 states at once.
#include "crypto/multi_hash_units.h"

#ifdef ENCCHECK_MULTI_HASH_X86
// Everything after this line is compiled for the unit; the rounds' header
// includes nothing, so no function of a library header is.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC target("avx512f")
#endif
#include "crypto/multi_hash_rounds.h"

namespace {

using V64 = unsigned long long __attribute__((vector_size(64)));
using V32 = unsigned __attribute__((vector_size(64)));
constexpr int l512 = 8;
constexpr int l1 = 16;

} // namespace

const crypto::multi_units::Rounds crypto::multi_units::avx512 = unit_rounds<V64, l512, V32, l1>();
#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
