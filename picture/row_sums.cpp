// SPDX-License-Identifier: MIT
// Built once for each instruction set Highway targets, chosen as the pixel encoder's code is.
#if !defined(__x86_64__) && !defined(__i386__)
#define HWY_COMPILE_ONLY_STATIC  // there we detect nothing, so the baseline is the one we may run
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "picture/row_sums.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <iterator>

#include "picture/row_sums.h"
#include "picture/built_targets.h"
#include "picture/simd_targets.h"

HWY_BEFORE_NAMESPACE();
namespace usbpanel {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Each row's bytes widened straight from memory into 16-bit lanes, then added: one load a row and
// one load and store of the sums per vector, whatever the row count.
template <int K, bool First>
void AddRows(std::uint16_t* sums, std::size_t n, const std::uint8_t* const* rows) {
  const hn::ScalableTag<std::uint16_t> d16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  const std::size_t lanes = hn::Lanes(d16);
  const std::uint8_t* a = rows[0];
  const std::uint8_t* b = rows[K > 1 ? 1 : 0];
  const std::uint8_t* c = rows[K > 2 ? 2 : 0];
  const std::uint8_t* e = rows[K > 3 ? 3 : 0];
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    auto v = hn::PromoteTo(d16, hn::LoadU(d8, a + i));
    if constexpr (K > 1) v = hn::Add(v, hn::PromoteTo(d16, hn::LoadU(d8, b + i)));
    if constexpr (K > 2) v = hn::Add(v, hn::PromoteTo(d16, hn::LoadU(d8, c + i)));
    if constexpr (K > 3) v = hn::Add(v, hn::PromoteTo(d16, hn::LoadU(d8, e + i)));
    if constexpr (!First) v = hn::Add(v, hn::LoadU(d16, sums + i));
    hn::StoreU(v, d16, sums + i);
  }
  const std::uint8_t* const rest[kMostRowsSummed] = {a + i, b + i, c + i, e + i};
  addRowSumsPlain(sums + i, n - i, rest, K, First);
}

template <int K>
void AddRowsOf(std::uint16_t* sums, std::size_t n, const std::uint8_t* const* rows, bool first) {
  first ? AddRows<K, true>(sums, n, rows) : AddRows<K, false>(sums, n, rows);
}

void AddRowSums(std::uint16_t* sums, std::size_t n, const std::uint8_t* const* rows, int count, bool first) {
  switch (count) {
    case 1: return AddRowsOf<1>(sums, n, rows, first);
    case 2: return AddRowsOf<2>(sums, n, rows, first);
    case 3: return AddRowsOf<3>(sums, n, rows, first);
    default: return AddRowsOf<4>(sums, n, rows, first);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace usbpanel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace usbpanel {
namespace {

struct SummerCode {
  RowSummer add;
};

#define USBPANEL_BUILT(TARGET) {HWY_##TARGET, {&N_##TARGET::AddRowSums}}

constexpr BuiltTarget<SummerCode> kBuilt[] = {
#include "picture/built_target_rows.inc"
    {HWY_STATIC_TARGET, {&HWY_STATIC_DISPATCH(AddRowSums)}},
};

#undef USBPANEL_BUILT

const BuiltTarget<SummerCode>& chosenTarget() {
  static const BuiltTarget<SummerCode>& chosen = firstRunnableTarget(kBuilt);
  return chosen;
}

}  // namespace

void addRowSums(std::uint16_t* sums, std::size_t n, const std::uint8_t* const* rows, int count, bool first) {
  static const RowSummer add = chosenTarget().code.add;
  add(sums, n, rows, count, first);
}

void addRowSumsPlain(std::uint16_t* sums, std::size_t n, const std::uint8_t* const* rows, int count, bool first) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned v = first ? 0U : sums[i];
    for (int k = 0; k < count; ++k) v += rows[k][i];
    sums[i] = static_cast<std::uint16_t>(v);
  }
}

std::int64_t chosenRowSumsTarget() { return chosenTarget().target; }

std::vector<RowSummerVariant> rowSummerVariants() {
  std::vector<RowSummerVariant> variants;
  for (const BuiltTarget<SummerCode>* built : runnableTargets(kBuilt)) {
    variants.push_back({hwy::TargetName(built->target), built->code.add});
  }
  return variants;
}

}  // namespace usbpanel
#endif  // HWY_ONCE
