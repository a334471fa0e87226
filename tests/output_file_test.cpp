// SPDX-License-Identifier: MIT
// An output file replaces its target whole, at the commit, or not at all.
#include "common/output_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>

#include "common/error.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(OutputFile, TheTargetChangesOnlyAtTheCommit) {
  testing::TempDir dir;
  const fs::path target = dir.path("out");
  std::ofstream(target) << "old";
  {
    OutputFile file(target);
    file.write(bytesOf("new "));
    file.write(bytesOf("content"));
    EXPECT_EQ(readFile(target), "old");
    file.commit();
  }
  EXPECT_EQ(readFile(target), "new content");
  {
    OutputFile file(target);
    file.write(bytesOf("never committed"));
  }
  EXPECT_EQ(readFile(target), "new content");
  EXPECT_EQ(namesIn(dir.path("")), (std::set<std::string>{"out"}));
}

// Checked when the file is made, and again by the rename: a folder that takes the target's place
// meanwhile is not replaced either.
TEST(OutputFile, ATargetThatBecomesAFolderWhileWrittenIsLeftAlone) {
  testing::TempDir dir;
  const fs::path target = dir.path("out");
  {
    OutputFile file(target);
    file.write(bytesOf("content"));
    fs::create_directory(target);
    std::ofstream(target / "inside") << "kept";
    try {
      file.commit();
      FAIL() << "replaced a folder";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Cannot write '" + target.string() + "': ", 0), 0u) << error.what();
    }
  }
  EXPECT_EQ(readFile(target / "inside"), "kept");
  EXPECT_EQ(namesIn(dir.path("")), (std::set<std::string>{"out"}));
}

}  // namespace
}  // namespace usbpanel
