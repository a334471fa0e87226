// SPDX-License-Identifier: MIT
// Built once for each instruction set Highway targets; the call picks the best this CPU runs with a
// table of our own, so that no program loads Highway's library and its start-up timing.
#if !defined(__x86_64__) && !defined(__i386__)
#define HWY_COMPILE_ONLY_STATIC  // there we detect nothing, so the baseline is the one we may run
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "picture/pixel_encoder.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <iterator>

#include "picture/pixel_encoder.h"
#include "picture/built_targets.h"
#include "picture/simd_targets.h"

HWY_BEFORE_NAMESPACE();
namespace usbpanel {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

static_assert(sizeof(Rgb) == 3, "the canvas is read as packed bytes r, g, b");

// Both bytes of each word come straight from the 8-bit channels, so the words never exist as
// 16-bit lanes and the store order does not depend on the CPU's byte order.
void EncodeDeinterleaved(const Rgb* pixels, std::size_t count, std::uint8_t* out) {
  const hn::ScalableTag<std::uint8_t> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto* channels = reinterpret_cast<const std::uint8_t*>(pixels);
  const auto greenLow = hn::Set(d, 0x1C);
  const auto blueHigh = hn::Set(d, 0xF8);
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    hn::Vec<decltype(d)> r, g, b;
    hn::LoadInterleaved3(d, channels + 3 * i, r, g, b);
    const auto low = hn::Or(hn::ShiftLeft<3>(hn::And(g, greenLow)), hn::ShiftRight<3>(r));
    const auto high = hn::Or(hn::And(b, blueHigh), hn::ShiftRight<5>(g));
    hn::StoreInterleaved2(low, high, d, out + 2 * i);
  }
  encodePixelsPlain(pixels + i, count - i, out + 2 * i);
}

#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
// x86 shuffles bytes only within 128-bit blocks, where a full deinterleave costs nine shuffles per
// three blocks. Cheaper: each block gathers, for its eight pixels, green with blue and apart red
// straight into the 16-bit lanes of their words, from two overlapping windows of its 24 source
// bytes, and stores the lanes as they are: x86 keeps the low byte first.
void EncodeWordLanes(const Rgb* pixels, std::size_t count, std::uint8_t* out) {
  const hn::CappedTag<std::uint8_t, 32> d;  // at most two blocks: wider loads would need more pieces
  const hn::Repartition<std::uint16_t, decltype(d)> d16;
  const std::size_t words = hn::Lanes(d16);
  const auto* channels = reinterpret_cast<const std::uint8_t*>(pixels);
  constexpr std::uint8_t Z = 0x80;  // gathers a zero
  // Per block: pixels 0-4 from bytes 0-15, pixels 5-7 from bytes 8-23.
  alignas(16) static constexpr std::uint8_t kGreenBlueFirst[16] = {1, 2, 4, 5, 7, 8, 10, 11, 13, 14, Z, Z, Z, Z, Z, Z};
  alignas(16) static constexpr std::uint8_t kGreenBlueLast[16] = {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 8, 9, 11, 12, 14, 15};
  alignas(16) static constexpr std::uint8_t kRedFirst[16] = {Z, 0, Z, 3, Z, 6, Z, 9, Z, 12, Z, Z, Z, Z, Z, Z};
  alignas(16) static constexpr std::uint8_t kRedLast[16] = {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 7, Z, 10, Z, 13};
  const auto greenBlueFirst = hn::LoadDup128(d, kGreenBlueFirst);
  const auto greenBlueLast = hn::LoadDup128(d, kGreenBlueLast);
  const auto redFirst = hn::LoadDup128(d, kRedFirst);
  const auto redLast = hn::LoadDup128(d, kRedLast);
  const auto blueBits = hn::Set(d16, 0xF800);
  const auto greenBits = hn::Set(d16, 0x07E0);
  std::size_t i = 0;
  for (; i + words <= count; i += words) {
    const std::uint8_t* at = channels + 3 * i;
    hn::Vec<decltype(d)> first, last;
    if constexpr (hn::MaxLanes(d) == 16) {
      first = hn::LoadU(d, at);
      last = hn::LoadU(d, at + 8);
    } else {
      // Blocks of bytes 0-15 and 24-39, and of 8-23 and 32-47, blended from three loads: a blend
      // is cheaper than inserting a half.
      const auto from0 = hn::LoadU(d, at);
      const auto from8 = hn::LoadU(d, at + 8);
      const auto from16 = hn::LoadU(d, at + 16);
      first = hn::ConcatUpperLower(d, from8, from0);
      last = hn::ConcatUpperLower(d, from16, from8);
    }
    // Green in the low byte and blue in the high byte of each word's lane; red alone in the high byte.
    const auto greenBlue = hn::BitCast(d16, hn::Or(hn::TableLookupBytesOr0(first, greenBlueFirst),
                                                   hn::TableLookupBytesOr0(last, greenBlueLast)));
    const auto red = hn::BitCast(d16, hn::Or(hn::TableLookupBytesOr0(first, redFirst),
                                             hn::TableLookupBytesOr0(last, redLast)));
    const auto word = hn::Or(hn::Or(hn::And(greenBlue, blueBits), hn::ShiftRight<11>(red)),
                             hn::And(hn::ShiftLeft<3>(greenBlue), greenBits));
    hn::StoreU(hn::BitCast(d, word), d, out + 2 * i);
  }
  encodePixelsPlain(pixels + i, count - i, out + 2 * i);
}
#endif

void EncodePixels(const Rgb* pixels, std::size_t count, std::uint8_t* out) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
  EncodeWordLanes(pixels, count, out);
#else
  EncodeDeinterleaved(pixels, count, out);
#endif
}

// Both ways where both are built, so that the one other CPUs take is checked here too.
std::vector<PixelEncoderVariant> TargetVariants() {
  const std::string target = hwy::TargetName(HWY_TARGET);
  std::vector<PixelEncoderVariant> variants;
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
  variants.push_back({target + " word lanes", &EncodeWordLanes});
#endif
  variants.push_back({target + " deinterleaved", &EncodeDeinterleaved});
  return variants;
}

}  // namespace HWY_NAMESPACE
}  // namespace usbpanel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace usbpanel {
namespace {

struct EncoderCode {
  PixelRunEncoder encode;
  std::vector<PixelEncoderVariant> (*variants)();
};

#define USBPANEL_BUILT(TARGET) {HWY_##TARGET, {&N_##TARGET::EncodePixels, &N_##TARGET::TargetVariants}}

constexpr BuiltTarget<EncoderCode> kBuilt[] = {
#include "picture/built_target_rows.inc"
    {HWY_STATIC_TARGET, {&HWY_STATIC_DISPATCH(EncodePixels), &HWY_STATIC_DISPATCH(TargetVariants)}},
};

#undef USBPANEL_BUILT

const BuiltTarget<EncoderCode>& chosenTarget() {
  static const BuiltTarget<EncoderCode>& chosen = firstRunnableTarget(kBuilt);
  return chosen;
}

}  // namespace

void encodePixels(const Rgb* pixels, std::size_t count, std::uint8_t* out) {
  static const PixelRunEncoder encode = chosenTarget().code.encode;
  encode(pixels, count, out);
}

std::int64_t chosenPixelEncoderTarget() { return chosenTarget().target; }

void encodePixelsPlain(const Rgb* pixels, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t word = encodePixel(pixels[i]);
    out[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
  }
}

std::vector<PixelEncoderVariant> pixelEncoderVariants() {
  std::vector<PixelEncoderVariant> variants;
  for (const BuiltTarget<EncoderCode>* built : runnableTargets(kBuilt)) {
    const std::vector<PixelEncoderVariant> own = built->code.variants();
    variants.insert(variants.end(), own.begin(), own.end());
  }
  return variants;
}

}  // namespace usbpanel
#endif  // HWY_ONCE
