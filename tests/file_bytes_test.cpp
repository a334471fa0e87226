// SPDX-License-Identifier: MIT
#include "picture/file_bytes.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "common/error.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

// Checks reading a picture file whole and in pieces, and the refusal of paths that are not regular
// files. This helper turns the outcome into text, the Error's message or "(read)" when nothing was
// thrown, so a test can compare it with one string.
std::string errorFrom(const std::string& path) {
  try {
    readPictureFile(path);
  } catch (const Error& e) {
    return e.what();
  }
  return "(read)";
}

TEST(PictureFileReading, ReadsTheWholeFile) {
  testing::TempDir dir;
  const std::string path = dir.path("p.bmp").string();
  // The length is given because the literal contains a zero byte; without it the string would end
  // after "BM". The temporary stream closes at the end of the statement, so the bytes are in the
  // file before it is read.
  std::ofstream(path, std::ios::binary) << std::string("BM\0\x01\xff", 5);
  EXPECT_EQ(readPictureFile(path), (std::vector<std::uint8_t>{'B', 'M', 0, 1, 0xff}));
}

TEST(PictureFileReading, InPiecesGivesTheBytesItHadWhenOpenedAndEndsEarlyWhenItShrinks) {
  testing::TempDir dir;
  const std::string path = dir.path("p.jpg").string();
  std::ofstream(path, std::ios::binary) << "0123456789";
  struct Case {
    const char* name;
    std::string after;  // what the file holds once it has been opened and 3 bytes read
    std::string rest;   // what the reads give after that
  };
  // With 3 of 10 bytes read, a grown file still gives only the other 7, and one cut to 5 bytes
  // gives the 2 left, "34".
  const Case cases[] = {
      {"unchanged", "0123456789", "3456789"},
      {"grown", "0123456789abcdef", "3456789"},
      {"shrunk", "01234", "34"},
      {"emptied", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the ten bytes, since the case before left other contents.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "0123456789";
    PictureFile file(path);
    EXPECT_EQ(file.size(), 10u);
    std::uint8_t buffer[4];
    ASSERT_EQ(file.readSome(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "012");
    // Truncating and rewriting in place keeps the same file behind the open PictureFile; a
    // replacement under the same name would not reach it.
    std::filesystem::resize_file(path, 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.after;
    std::string rest;
    for (long got; (got = file.readSome(buffer, sizeof buffer)) > 0;) rest.append(buffer, buffer + got);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(PictureFileReading, RefusesWhatIsNotARegularFileWithoutBlocking) {
  testing::TempDir dir;
  const std::string fifo = dir.path("x.jpg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // A FIFO with no writer must be refused at once, not waited on.
  auto refused = std::async(std::launch::async, [&] { return errorFrom(fifo); });
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "reading a FIFO blocked";
  EXPECT_EQ(refused.get(), "Cannot open picture file '" + fifo + "': it is not a regular file");

  const std::string folder = dir.path("").string();
  // A folder gets the system's own reason, unlike the FIFO and the device, which share a fixed
  // text.
  EXPECT_EQ(errorFrom(folder), "Cannot open picture file '" + folder + "': " + std::strerror(EISDIR));
  EXPECT_EQ(errorFrom("/dev/null"), "Cannot open picture file '/dev/null': it is not a regular file");
  const std::string missing = dir.path("missing.jpg").string();
  EXPECT_EQ(errorFrom(missing), "Cannot open picture file '" + missing + "': " + std::strerror(ENOENT));
}

}  // namespace
}  // namespace usbpanel
