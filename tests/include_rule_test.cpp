// SPDX-License-Identifier: MIT
// The dependency rule of the root CMakeLists.txt, held against every #include of the product's folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_pictures.h"

namespace usbpanel {
namespace {

namespace fs = std::filesystem;

// Checks each source's includes against a table of which folder may use what. readRules parses
// that table from comment lines into one FolderRule per folder, folderOf and kitOf classify a path
// or header, and violations walks a tree and returns a sorted list of breaches. The first two
// tests run this on the real source tree, the last on a small tree written to a temporary folder.
struct FolderRule {
  std::set<std::string> folders;  // the product folders it may include from, itself included
  std::set<std::string> kits;     // "Qt", "libusb"
};
using Rules = std::map<std::string, FolderRule>;

// Folders whose sources are not the product's: they may include anything, and nothing includes them.
const std::set<std::string> kOutsideTheProduct = {"tests", "bench", "fuzz", "build", "packaging", "scripts", "docs"};

// A file that cannot be opened yields an empty string, not an error: readRules then finds no rules
// in it, and violations no includes.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines "#   folder -> folder folder, kit" of the CMakeLists comment.
Rules readRules(const std::string& cmakeLists) {
  Rules rules;
  // Exactly three spaces must follow the #, and a folder name holds only lower-case letters and
  // slashes. In "#   link/libusb  -> link common, libusb" the groups are "link/libusb", " link
  // common" and " libusb"; lines of another shape are skipped.
  const std::regex line(R"(^#   ([a-z/]+) +->([^,\n]*)(?:,([^\n]*))?$)");
  std::istringstream lines(cmakeLists);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (!std::regex_match(text, match, line)) continue;
    FolderRule& rule = rules[match[1]];
    // The folder itself is added here because the comment lines do not name it: "common ->" gives
    // the set {common}.
    rule.folders.insert(match[1]);
    // Without a comma the third group is unmatched and reads as an empty string, so no kits are
    // added.
    std::istringstream folders(match[2].str()), kits(match[3].str());
    for (std::string word; folders >> word;) rule.folders.insert(word);
    for (std::string word; kits >> word;) rule.kits.insert(word);
  }
  return rules;
}

// The product folder a path lies in: the longest one with a rule.
std::string folderOf(const std::string& path, const Rules& rules) {
  std::string found;
  for (const auto& [folder, rule] : rules) {
    // The slash keeps "link" from claiming "linker/a.h". For "link/libusb/a.h" both "link" and
    // "link/libusb" match and the longer wins; with no match the result stays empty.
    if (path.rfind(folder + "/", 0) == 0 && folder.size() > found.size()) found = folder;
  }
  return found;
}

std::string kitOf(const std::string& header) {
  if (header == "libusb.h" || header.rfind("libusb-1.0/", 0) == 0) return "libusb";
  // The whole header must match, so QObject and QtCore/QObject are Qt, while a name such as vector
  // falls through to the empty string.
  if (std::regex_match(header, std::regex(R"(Q[A-Za-z]*|Qt[A-Za-z]+/.*)"))) return "Qt";
  return "";
}

// One line per #include against the rule, and per folder of sources that has no rule.
std::vector<std::string> violations(const fs::path& root, const Rules& rules) {
  std::vector<std::string> found;
  const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  // The iterator is kept by name because disable_recursion_pending has to be called on it to skip
  // a folder.
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string relative = fs::relative(entry->path(), root).generic_string();
    if (entry->is_directory()) {
      // The path is relative to the root, so only top-level folders are skipped: "tests" is,
      // "link/tests" would be walked.
      if (kOutsideTheProduct.count(relative) > 0 || relative.front() == '.') entry.disable_recursion_pending();
      continue;
    }
    const std::string extension = entry->path().extension().string();
    // Only the last extension counts, so a template such as "version.h.in" is read through ".in".
    if (extension != ".h" && extension != ".cpp" && extension != ".in") continue;
    const std::string folder = folderOf(relative, rules);
    // A source lying directly in the root ends up here too, as no folder matches it. Its includes
    // are then not examined.
    if (folder.empty()) {
      found.push_back(relative + ": its folder is not in the dependency rule");
      continue;
    }
    const FolderRule& rule = rules.at(folder);
    std::istringstream lines(readFile(entry->path()));
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string header = match[2];
      const std::string from = folderOf(header, rules);
      // A product header in angle brackets reaches as far as a quoted one; any other is a kit's.
      if (match[1] == "<" && from.empty()) {
        const std::string kit = kitOf(header);
        // Angle-bracket headers of unknown kits, such as <vector> or <CLI/CLI.hpp>, pass; only Qt
        // and libusb need permission.
        if (!kit.empty() && rule.kits.count(kit) == 0) found.push_back(relative + ": " + kit + " in " + header);
        continue;
      }
      if (from.empty()) {
        found.push_back(relative + ": " + header + " is not of the product");
      } else if (rule.folders.count(from) == 0) {
        found.push_back(relative + ": " + header + " is of " + from + "/");
      }
    }
  }
  // Directory iteration has no specified order; sorting makes the result comparable with a fixed
  // list.
  std::sort(found.begin(), found.end());
  return found;
}

const fs::path kRoot = USBPANEL_SOURCE_DIR;

TEST(IncludeRuleTest, TheRuleIsReadFromTheRootCMakeLists) {
  const Rules rules = readRules(readFile(kRoot / "CMakeLists.txt"));
  for (const char* folder : {"common", "picture", "link", "link/virtual", "link/libusb", "session", "app", "cli"}) {
    EXPECT_EQ(rules.count(folder), 1u) << folder;
  }
  // The at() calls below throw for a missing folder, so the test stops here if session has no
  // rule.
  ASSERT_EQ(rules.count("session"), 1u);
  EXPECT_EQ(rules.at("session").folders, (std::set<std::string>{"session", "picture", "link", "common"}));
  EXPECT_EQ(rules.at("link/libusb").kits, std::set<std::string>{"libusb"});
  EXPECT_EQ(rules.at("app").kits, std::set<std::string>{"Qt"});
  EXPECT_TRUE(rules.at("common").folders == std::set<std::string>{"common"});
  // The command line over the public API alone: <usbpanel/...>, its own headers and other kits'.
  EXPECT_TRUE(rules.at("cli").folders == std::set<std::string>{"cli"});
  EXPECT_TRUE(rules.at("cli").kits.empty());
}

TEST(IncludeRuleTest, EveryIncludeOfTheProductKeepsIt) {
  const Rules rules = readRules(readFile(kRoot / "CMakeLists.txt"));
  // With no rules every source walked would be reported as lacking one; stopping here gives a
  // single clear failure instead.
  ASSERT_FALSE(rules.empty());
  const std::vector<std::string> found = violations(kRoot, rules);
  std::string listed;
  for (const std::string& violation : found) listed += violation + "\n";
  EXPECT_TRUE(found.empty()) << listed;
}

// A small tree with one file per fault: each is found, and the files that keep the rule are not.
TEST(IncludeRuleTest, EachKindOfWrongIncludeIsFound) {
  testing::TempDir dir;
  const fs::path root = dir.path("tree");
  const std::string cmake =
      "#   common       ->\n"
      "#   picture      -> common\n"
      "#   link         -> common\n"
      "#   link/libusb  -> link common, libusb\n"
      "#   session      -> picture link common\n"
      "#   app          -> session picture link common, Qt\n"
      "#   cli          ->\n";
  const Rules rules = readRules(cmake);
  struct File {
    const char* path;
    const char* text;
  } files[] = {
      {"picture/good.cpp", "#include \"common/rgb.h\"\n#include <vector>\n"},
      {"picture/sideways.cpp", "#include \"link/protocol.h\"\n"},
      {"link/upwards.h", "  #  include \"session/session.h\"\n"},
      {"link/libusb/ok.cpp", "#include <libusb-1.0/libusb.h>\n#include \"link/usb_device.h\"\n"},
      {"link/usb.cpp", "#include <libusb.h>\n"},
      {"session/qt.cpp", "#include <QObject>\n"},
      {"session/backend.cpp", "#include \"link/libusb/libusb_backend.h\"\n"},
      {"cli/window.cpp", "#include \"app/Unit1.h\"\n"},
      {"cli/tool.cpp", "#include \"support/manual_clock.h\"\n"},
      {"cli/api.cpp", "#include <usbpanel/panel.h>\n#include \"cli/notices.h\"\n#include <CLI/CLI.hpp>\n"},
      {"cli/below.cpp", "#include \"link/protocol.h\"\n#include <session/session.h>\n"},
      {"app/fine.cpp", "#include <QtCore/QObject>\n#include \"session/session.h\"\n"},
      {"library/new.cpp", "#include \"session/session.h\"\n"},
      {"tests/anything.cpp", "#include \"app/Unit1.h\"\n#include <QObject>\n"},
  };
  for (const File& file : files) {
    // Several files share a folder, which is fine: create_directories accepts one that already
    // exists. The temporary stream closes at the end of its statement, so the text is on disk
    // before violations reads it.
    fs::create_directories((root / file.path).parent_path());
    std::ofstream(root / file.path) << file.text;
  }
  // In sorted order, as violations returns it. below.cpp appears twice, once for each include,
  // while new.cpp gets one line for its folder and none for its include.
  const std::vector<std::string> expected = {
      "cli/below.cpp: link/protocol.h is of link/",
      "cli/below.cpp: session/session.h is of session/",
      "cli/tool.cpp: support/manual_clock.h is not of the product",
      "cli/window.cpp: app/Unit1.h is of app/",
      "library/new.cpp: its folder is not in the dependency rule",
      "link/upwards.h: session/session.h is of session/",
      "link/usb.cpp: libusb in libusb.h",
      "picture/sideways.cpp: link/protocol.h is of link/",
      "session/backend.cpp: link/libusb/libusb_backend.h is of link/libusb/",
      "session/qt.cpp: Qt in QObject",
  };
  // Comparing the full list also fails on a report against a file that keeps the rule, or against
  // the skipped tests folder.
  EXPECT_EQ(violations(root, rules), expected);
}

}  // namespace
}  // namespace usbpanel
