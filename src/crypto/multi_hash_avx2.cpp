// The multi-buffer rounds in AVX2's 256-bit registers: 4 SHA-512 or 8 SHA-1
// states at once.
#include "crypto/multi_hash_units.h"

#ifdef ENCCHECK_MULTI_HASH_X86
// Everything after this line is compiled for the unit; the rounds' header
// includes nothing, so no function of a library header is.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif
#include "crypto/multi_hash_rounds.h"

namespace {

using V64 = unsigned long long __attribute__((vector_size(32)));
using V32 = unsigned __attribute__((vector_size(32)));
constexpr int l512 = 4;
constexpr int l1 = 8;

} // namespace

const crypto::multi_units::Rounds crypto::multi_units::avx2 = unit_rounds<V64, l512, V32, l1>();
#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
