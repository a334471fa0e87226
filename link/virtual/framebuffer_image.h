// SPDX-License-Identifier: MIT
#pragma once
// The virtual panel's 5-6-5 framebuffer as a picture a person can look at: RGB bytes or a PNG file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/rgb.h"

namespace usbpanel::link {

// Blue in bits 15-11, green in 10-5, red in 4-0; each widened to 8 bits by repeating its top bits.
Rgb widenPixelWord(std::uint16_t word);

// 800 x 480 words, rows from the top, give 800 x 480 x 3 bytes (red, green, blue), rows from the top.
std::vector<std::uint8_t> framebufferRgb(std::span<const std::uint16_t> words);

// Throws usbpanel::Error when the words are not a whole panel or the file cannot be written.
void saveFramebufferPng(std::span<const std::uint16_t> words, const std::filesystem::path& path);

}  // namespace usbpanel::link
