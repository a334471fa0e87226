#pragma once
// SHA-256 (FIPS 180-4), enough to fingerprint the bytes of each transfer in the transcript.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace usbpanel::link {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  // Pads and returns the digest; the object is then spent.
  Sha256Digest finish();

 private:
  void compressBlock(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t blockFill_ = 0;
  std::uint64_t totalBytes_ = 0;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace usbpanel::link
