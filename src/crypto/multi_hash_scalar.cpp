// The multi-buffer rounds on the portable path: one state at a time, plain
// words, for a processor without a vector unit this program uses.
#include "crypto/multi_hash_units.h"
#include "crypto/multi_hash_rounds.h"

namespace {

using V64 = unsigned long long;
using V32 = unsigned;
constexpr int l512 = 1;
constexpr int l1 = 1;

} // namespace

const crypto::multi_units::Rounds crypto::multi_units::scalar = unit_rounds<V64, l512, V32, l1>();

