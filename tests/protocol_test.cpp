// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "link/protocol.h"
#include "support/chunk_plan.h"

namespace usbpanel::link {
namespace {

// 10000 bytes are 156.25 packets of 64, rounded up to 157, which is the 0x9D in byte 16.
TEST(PictureHeader, WorkedExampleComesOutByteForByte) {
  const PictureHeader header = composePictureHeader({10, 20, 100, 50, 0}, {128, 128, 128}, 10000);
  const PictureHeader expected = {0x02, 0x00, 0x00, 0x80, 0x80, 0x80, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x64, 0x00,
                                  0x32, 0x00, 0x9D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(header, expected);

  // The order matters: the parameter command overwrites bytes 0 to 3 of the picture command,
  // turning 0x02 into 0x01 and putting 129 (0x81) in byte 1. Bytes 4 and 5 still hold the header's
  // own settings.
  CommandPacket packet{};
  writePictureCommand(packet, header);
  writeParameterCommand(packet, {129, 128, 128});
  CommandPacket wire{};
  const std::uint8_t front[] = {0x01, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x64, 0x00,
                                0x32, 0x00, 0x9D, 0x00};
  std::copy(std::begin(front), std::end(front), wire.begin());
  EXPECT_EQ(packet, wire);
}

// The values need both bytes, so swapped halves would show: 0x0312 must come out as 0x12, 0x03.
TEST(PictureHeader, CarriesPlacementRotationAndWideFieldsLittleEndian) {
  const PictureHeader header = composePictureHeader({0x0312, 0x01DF, 0x0320, 0x01E0, 1}, {1, 2, 3}, 768000);
  EXPECT_EQ(header[2], 1);
  EXPECT_EQ((std::vector<int>{header[3], header[4], header[5]}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ((std::vector<int>{header[8], header[9], header[10], header[11]}), (std::vector<int>{0x12, 0x03, 0xDF, 0x01}));
  EXPECT_EQ(header[16] | header[17] << 8, 12000);
  for (int reserved : {1, 6, 7, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}) EXPECT_EQ(header[reserved], 0) << reserved;
}

// 64 bytes fill one packet exactly, while 66 already need a second.
TEST(PacketCount, RoundsUpToWhole64BytePackets) {
  struct Case {
    std::uint32_t bytes;
    std::uint16_t packets;
  } cases[] = {{0, 0}, {2, 1}, {64, 1}, {66, 2}, {10000, 157}, {16384, 256}, {120000, 1875}, {768000, 12000}};
  for (const Case& c : cases) EXPECT_EQ(packetCount(c.bytes), c.packets) << c.bytes;
}

// 46 chunks of 16384 make 753664, leaving 14336 of 768000. An exact multiple such as 16384 still
// ends with a chunk of 0.
TEST(ChunkPlan, FullChunksThenTheRemainderEvenWhenZero) {
  std::vector<std::uint32_t> full(46, 16384);
  full.push_back(14336);
  EXPECT_EQ(testing::chunkPlan(768000), full);
  EXPECT_EQ(testing::chunkPlan(16384), (std::vector<std::uint32_t>{16384, 0}));
  EXPECT_EQ(testing::chunkPlan(10000), (std::vector<std::uint32_t>{10000}));
  EXPECT_EQ(testing::chunkPlan(0), (std::vector<std::uint32_t>{0}));
}

TEST(ParameterCommand, WritesOnlyItsFourBytes) {
  CommandPacket packet{};
  writeParameterCommand(packet, {1, 0, 0});
  CommandPacket expected{};
  expected[0] = 1;
  expected[1] = 1;
  EXPECT_EQ(packet, expected);  // the first one after start carries 0 in bytes 4-63
}

// Bytes 0 and 4 hold different values, so reading one position off would fail.
TEST(StatusReport, SettingsAreBytesOneToThree) {
  StatusReport report{};
  report[0] = 9;
  report[1] = 10;
  report[2] = 20;
  report[3] = 30;
  report[4] = 40;
  EXPECT_EQ(reportedSettings(report), (DisplaySettings{10, 20, 30}));
}

}  // namespace
}  // namespace usbpanel::link
