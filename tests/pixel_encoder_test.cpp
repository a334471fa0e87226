// SPDX-License-Identifier: MIT
// Every 5-6-5 variant this CPU runs gives the plain loop's bytes and writes nothing outside its run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "picture/pixel_encoder.h"

namespace usbpanel {
namespace {

// Each channel alone runs through all 256 values with the others at 0 and then at 255, then all
// three change together, then random colours fill the rest.
std::vector<Rgb> everyChannelValue(std::size_t count) {
  std::vector<Rgb> pixels;
  for (const std::uint8_t others : {std::uint8_t{0}, std::uint8_t{255}}) {
    for (std::uint8_t Rgb::*channel : {&Rgb::r, &Rgb::g, &Rgb::b}) {
      for (int v = 0; v < 256; ++v) {
        Rgb colour{others, others, others};
        colour.*channel = static_cast<std::uint8_t>(v);
        pixels.push_back(colour);
      }
    }
  }
  for (int v = 0; v < 256; ++v) {
    const auto u = static_cast<std::uint8_t>(v);
    pixels.push_back({u, static_cast<std::uint8_t>(255 - u), static_cast<std::uint8_t>(u * 37 + 11)});
  }
  std::mt19937 random(7);
  while (pixels.size() < count) {
    const auto bits = random();
    pixels.push_back({static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                      static_cast<std::uint8_t>(bits >> 16)});
  }
  return pixels;
}

std::vector<PixelEncoderVariant> allEncoders() {
  std::vector<PixelEncoderVariant> encoders = pixelEncoderVariants();
  encoders.push_back({"run-time choice", &encodePixels});
  return encoders;
}

TEST(PixelEncoder, KnownColoursGiveTheirWordsLowByteFirst) {
  const std::vector<Rgb> colours = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0},
                                    {0, 0, 255},     {128, 128, 128}, {8, 4, 8}, {7, 3, 7}};
  const std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0x00, 0x00, 0x1F, 0x00, 0xE0, 0x07,
                                              0x00, 0xF8, 0x10, 0x84, 0x21, 0x08, 0x00, 0x00};
  // Repeated so that the vector variants, not only their tails, see them.
  std::vector<Rgb> run;
  for (int i = 0; i < 40; ++i) run.insert(run.end(), colours.begin(), colours.end());
  for (const PixelEncoderVariant& encoder : allEncoders()) {
    SCOPED_TRACE(encoder.name);
    std::vector<std::uint8_t> out(run.size() * 2);
    encoder.encode(run.data(), run.size(), out.data());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i % expected.size()]) << i;
  }
}

TEST(PixelEncoder, EveryVariantGivesThePlainLoopsBytesForAnyLengthAndStart) {
  const std::vector<PixelEncoderVariant> encoders = allEncoders();
  ASSERT_GE(encoders.size(), 2u);
  for (const PixelEncoderVariant& encoder : encoders) std::cout << "[ variant  ] " << encoder.name << "\n";

  const std::vector<Rgb> pixels = everyChannelValue(4000);
  constexpr std::uint8_t kUntouched = 0x5C;
  const std::size_t lengths[] = {0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 95, 127, 128, 129,
                                 255, 256, 257, 511, 799, 800, 801, 1792, 2048, 3999};
  for (const std::size_t start : {std::size_t{0}, std::size_t{1}}) {
    for (const std::size_t length : lengths) {
      const std::size_t count = std::min(length, pixels.size() - start);
      std::vector<std::uint8_t> expected(count * 2);
      encodePixelsPlain(pixels.data() + start, count, expected.data());
      for (const PixelEncoderVariant& encoder : encoders) {
        SCOPED_TRACE(encoder.name + " start " + std::to_string(start) + " length " + std::to_string(count));
        // Written one byte in, with guard bytes behind, so an unaligned store or an overrun shows.
        std::vector<std::uint8_t> out(count * 2 + 1 + 64, kUntouched);
        encoder.encode(pixels.data() + start, count, out.data() + 1);
        ASSERT_EQ(out[0], kUntouched);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 1));
        for (std::size_t i = count * 2 + 1; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched) << i;
      }
    }
  }
}

}  // namespace
}  // namespace usbpanel
