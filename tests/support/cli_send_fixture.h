// SPDX-License-Identifier: MIT
#pragma once
// usbpanel-cli run over the virtual panel in a folder of its own, the frame a plain send puts on the link,
// and JPEG files written for it: the fixture of the tests of sending from the command line.

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "picture/bitmap.h"
#include "support/cli_process.h"
#include "support/test_pictures.h"
#include "support/transcript_frames.h"

namespace usbpanel {

inline testing::CliResult cli(const std::vector<std::string>& arguments, const std::filesystem::path& input = {}) {
  return testing::runCli(USBPANEL_CLI, arguments, input);
}

using testing::readFile;

inline void writeJpeg(const std::filesystem::path& path, const Bitmap& picture) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < picture.height(); ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(picture.row(y)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

class CliSendTest : public ::testing::Test {
 protected:
  std::filesystem::path path(const std::string& name) const { return dir.path(name); }

  std::filesystem::path picture(const std::string& name, int width, int height) {
    testing::writeBmp(path(name), testing::patternBitmap(width, height));
    return path(name);
  }

  // The frame a plain one-picture send puts on the link: what every other way of sending must match.
  testing::SentFrame referenceFrame(const std::filesystem::path& file) {
    const std::string transcript = path("reference.jsonl").string();
    const testing::CliResult run = cli({"send", "--virtual", file.string(), "--transcript", transcript});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<testing::SentFrame> frames = testing::framesOf(testing::readTranscript(transcript));
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? testing::SentFrame{} : frames.front();
  }

  // Waits, without a time limit of its own (the test's does that), until the program has said
  // `count` times that `file` went out whole. Its transcript is put in place only when it ends.
  static void waitForSent(const testing::CliProcess& program, const std::filesystem::path& file, std::size_t count) {
    while (occurrences(program.errorSoFar(), sentLine(file)) < count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static std::string sendingLine(const std::filesystem::path& file) {
    return "usbpanel-cli: sending " + file.string() + "\n";
  }
  static std::string sentLine(const std::filesystem::path& file) {
    return "usbpanel-cli: sent " + file.string() + "\n";
  }
  static std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
  }

  testing::TempDir dir;
};

}  // namespace usbpanel
