// Built once for each instruction set Highway targets; the call picks the best this CPU runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "picture/pixel_encoder.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "picture/pixel_encoder.h"

HWY_BEFORE_NAMESPACE();
namespace usbpanel {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

static_assert(sizeof(Rgb) == 3, "the canvas is read as packed bytes r, g, b");

// Both bytes of each word come straight from the 8-bit channels, so the words never exist as
// 16-bit lanes and the store order does not depend on the CPU's byte order.
void EncodePixels(const Rgb* pixels, std::size_t count, std::uint8_t* out) {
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

PixelEncoderVariant ThisVariant() { return {hwy::TargetName(HWY_TARGET), &EncodePixels}; }

}  // namespace HWY_NAMESPACE
}  // namespace usbpanel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace usbpanel {

HWY_EXPORT(EncodePixels);
HWY_EXPORT(ThisVariant);

void encodePixels(const Rgb* pixels, std::size_t count, std::uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(EncodePixels)(pixels, count, out);
}

void encodePixelsPlain(const Rgb* pixels, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t word = encodePixel(pixels[i]);
    out[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
  }
}

std::vector<PixelEncoderVariant> pixelEncoderVariants() {
  std::vector<PixelEncoderVariant> variants;
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    variants.push_back(HWY_DYNAMIC_DISPATCH(ThisVariant)());
  }
  hwy::SetSupportedTargetsForTest(0);
  return variants;
}

}  // namespace usbpanel
#endif  // HWY_ONCE
