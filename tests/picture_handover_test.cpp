// SPDX-License-Identifier: MIT
// The download button's hand-over: the encoded frame and its picture command reach the worker's
// side together, as one step.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/picture_handover.h"
#include "link/protocol.h"
#include "picture/frame_encoder.h"
#include "support/picture_states.h"
#include "support/test_pictures.h"

namespace usbpanel::link {
namespace {

// Calls handOverPicture() on a LinkShared with no worker running, so what it leaves can be read at
// rest: the frame, the command packet and the two pending flags. Expected commands come from
// composePictureHeader(), with single bytes checked beside it, so an error common to both sides
// would still show.
std::uint16_t wordAt(const FrameBytes& bytes, std::size_t index) {
  return static_cast<std::uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

bool commandIs(const LinkShared& shared, const PictureHeader& header) {
  // Compares only as many bytes as the header has; the rest of the packet is ignored.
  return std::equal(header.begin(), header.end(), shared.commandPacket.begin());
}

TEST(HandOverPicture, BeforeAnyOpenHandsOverAnEmptyFrameWithItsCommand) {
  LinkShared shared;
  // A filler that is neither 0 nor a value checked below, so bytes the hand-over leaves alone can
  // be told from bytes it sets to 0.
  shared.commandPacket.fill(0xEE);
  handOverPicture(shared, encodeFrame(PictureState{}), {1, 2, 3});
  EXPECT_TRUE(shared.flags.CommandPending);
  EXPECT_TRUE(shared.flags.PicturePending);
  EXPECT_EQ(shared.frame.byteCount, 0u);
  EXPECT_EQ(shared.commandPacket[0], 2);
  EXPECT_EQ(shared.commandPacket[16], 0);  // packet count 0
  EXPECT_EQ(shared.commandPacket[3], 1);
  EXPECT_EQ(shared.commandPacket[28], 0xEE);  // bytes 28-63 are not written
}

TEST(HandOverPicture, StretchedPictureCarriesTheWholePanelAndTheSettings) {
  LinkShared shared;
  handOverPicture(shared, encodeFrame(testing::stretchedPicture(testing::patternBitmap(1000, 600), 1)), {5, 6, 7});
  EXPECT_EQ(shared.frame.byteCount, 768000u);
  EXPECT_TRUE(commandIs(shared, composePictureHeader({0, 0, 800, 480, 1}, {5, 6, 7}, 768000)));
  // The packet count, low byte first: 768,000 / 64 = 12,000.
  EXPECT_EQ(shared.commandPacket[16] | shared.commandPacket[17] << 8, 12000);
}

TEST(HandOverPicture, ReplacesTheFrameAndTheCommandTogether) {
  LinkShared shared;
  handOverPicture(shared, encodeFrame(PictureState{}), {});
  const Bitmap picture = testing::patternBitmap(100, 50);
  // No worker has taken the first frame, so this replaces one that is still pending.
  handOverPicture(shared, encodeFrame(testing::placedPicture(picture, 10, 20)), {128, 128, 128});
  EXPECT_EQ(shared.frame.byteCount, 10000u);
  EXPECT_TRUE(commandIs(shared, composePictureHeader({10, 20, 100, 50, 0}, {128, 128, 128}, 10000)));
  EXPECT_EQ(shared.commandPacket[8], 10);
  EXPECT_EQ(shared.commandPacket[10], 20);
  EXPECT_EQ(wordAt(shared.frame.bytes, 0), encodePixel(picture.pixel(0, 0)));
  // The last pixel: 100 x 50 = 5,000 words, or 10,000 bytes, so its index is 4,999.
  EXPECT_EQ(wordAt(shared.frame.bytes, 4999), encodePixel(picture.pixel(99, 49)));
  EXPECT_EQ(shared.frame.bytes.size(), 768000u);  // room for a whole frame stays
}

}  // namespace
}  // namespace usbpanel::link
