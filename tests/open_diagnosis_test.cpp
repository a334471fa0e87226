// SPDX-License-Identifier: MIT
// The diagnosis of a panel found but not opened: the udev rule where this build puts it, the commands
// once, and the same commands in the README and the manual page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/open_advice.h"
#include "session/open_diagnosis.h"
#include "support/test_pictures.h"

namespace usbpanel::session {
namespace {

namespace fs = std::filesystem;

// Checks the path from a refused open to the words the user reads: diagnoseRefusal() looks for the
// rule in two places and fills an OpenDiagnosis, and cli::openAdvice() turns that into text. The
// same command list is then held against the installed rule file, the README and the manual page,
// so a change to a command has to reach all of them. Text is compared by counting occurrences,
// which catches repeats as well as gaps.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A file that cannot be opened gives an empty string and no error, so callers that depend on the
// content check for that.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

link::PanelRefusal refused(link::OpenFailure failure) { return {failure, "Access denied", {}}; }

TEST(OpenDiagnosisTest, TheRuleIsLookedForWhereThisBuildPutsItAndWhereAHandPutsIt) {
  testing::TempDir dir;
  // Both places lie in the temporary folder, so rules installed on the machine that runs the test
  // have no effect.
  const UdevRulePlaces places{dir.path("lib-rules/70-usbpanel.rules").string(),
                              dir.path("etc-rules/70-usbpanel.rules").string()};
  // The folders must exist first, because an ofstream creates a file but not its folder.
  std::filesystem::create_directories(dir.path("lib-rules"));
  std::filesystem::create_directories(dir.path("etc-rules"));
  struct Case {
    const char* name;
    bool atInstalled, atLocal;
    std::string foundAt;
  } cases[] = {
      {"none", false, false, ""},
      {"where this build put it", true, false, places.installed},
      {"by hand", false, true, places.local},
      {"both: the hand-installed one wins", true, true, places.local},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed before each case, so it starts from nothing; removing a file that is
    // not there is no error.
    std::filesystem::remove(places.installed);
    std::filesystem::remove(places.local);
    if (c.atInstalled) std::ofstream(places.installed) << "rule\n";
    if (c.atLocal) std::ofstream(places.local) << "rule\n";

    const OpenDiagnosis diagnosis = diagnoseRefusal(refused(link::OpenFailure::permission), places);
    EXPECT_TRUE(diagnosis.udevFix);
    EXPECT_EQ(diagnosis.ruleFoundAt, c.foundAt);
    // False for "none", where the path found is empty, and for "both", where the local path wins.
    EXPECT_EQ(diagnosis.ruleWhereThisBuildPutIt(), c.foundAt == places.installed);
    // The two kinds of advice exclude each other: install commands when no rule was found, a
    // replug when one was.
    EXPECT_EQ(diagnosis.installCommands.empty(), !c.foundAt.empty());
    EXPECT_EQ(diagnosis.replugNeeded, !c.foundAt.empty());
    EXPECT_EQ(diagnosis.joinGroupCommand, "sudo usermod -aG plugdev $USER");

    // The command line's words: the rule named where it is (or where it would go), each command once.
    const std::string advice = cli::openAdvice(diagnosis);
    // Without a rule the text names the path where this build would put it; with one, the path
    // found, followed by "is installed".
    EXPECT_EQ(occurrences(advice, c.foundAt.empty() ? places.installed : c.foundAt + " is installed"), 1u) << advice;
    for (const std::string& command : diagnosis.installCommands) EXPECT_EQ(occurrences(advice, command), 1u) << advice;
    EXPECT_EQ(occurrences(advice, diagnosis.joinGroupCommand), 1u) << advice;
    // Without a rule, the three install commands and the group command hold one "sudo " each,
    // which makes 4; with a rule only the group command is left.
    EXPECT_EQ(occurrences(advice, "sudo "), c.foundAt.empty() ? 4u : 1u) << advice;
    EXPECT_EQ(occurrences(advice, "(uaccess)"), 1u) << advice;
    EXPECT_EQ(occurrences(advice, "replugging"), c.foundAt.empty() ? 0u : 1u) << advice;
    EXPECT_EQ(advice.back(), '\n');
  }
}

TEST(OpenDiagnosisTest, TheCommandsPutTheRuleInPlaceFromAnywhere) {
  const UdevRulePlaces places = udevRulePlaces();
  // Only the file name is fixed here, since the folder is a choice of the build; the local path is
  // the same for every build.
  EXPECT_EQ(std::filesystem::path(places.installed).filename(), "70-usbpanel.rules");
  EXPECT_EQ(places.local, "/etc/udev/rules.d/70-usbpanel.rules");
  const std::vector<std::string> commands = udevInstallCommands(places);
  ASSERT_EQ(commands.size(), 3u);
  // Written from the rule itself, so that no checkout is needed.
  EXPECT_EQ(commands[0].find("packaging/"), std::string::npos) << commands[0];
  EXPECT_NE(commands[0].find("ATTR{idVendor}==\"1981\", ATTR{idProduct}==\"1112\""), std::string::npos) << commands[0];
  // The file is written by tee under sudo, because a plain shell redirection would run with the
  // user's own rights.
  EXPECT_NE(commands[0].find("| sudo tee /etc/udev/rules.d/70-usbpanel.rules"), std::string::npos) << commands[0];
  EXPECT_EQ(commands[1], "sudo udevadm control --reload-rules");
}

// The diagnosis looks where the install rule puts the file, wherever USBPANEL_UDEV_RULES_DIR moved it.
TEST(OpenDiagnosisTest, TheBuildInstallsTheRuleWhereTheDiagnosisLooks) {
  testing::TempDir dir;
  // DESTDIR puts the whole installation under the temporary folder, so the test needs no root
  // rights and leaves the system as it was. The quotes keep paths with blanks in one piece.
  const std::string command = "DESTDIR='" + dir.path("root").string() + "' '" USBPANEL_CMAKE "' --install '" +
                              std::string(USBPANEL_BINARY_DIR) + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // Joined as strings on purpose: the installed path is absolute, and the path operator / would
  // drop the root in front of it.
  const fs::path installed = dir.path("root").string() + udevRulePlaces().installed;
  ASSERT_TRUE(fs::exists(installed)) << installed;
  // Forty characters from index 6 of the first command must occur in the installed file, which
  // ties the rule in the command to the one in the file.
  EXPECT_NE(readFile(installed).find(std::string(udevInstallCommands()[0]).substr(6, 40)), std::string::npos);
}

TEST(OpenDiagnosisTest, OnlyARefusedPermissionIsFixedByTheRule) {
  for (const link::OpenFailure failure :
       {link::OpenFailure::busy, link::OpenFailure::gone, link::OpenFailure::other, link::OpenFailure::none}) {
    const OpenDiagnosis diagnosis = diagnoseRefusal(refused(failure));
    EXPECT_FALSE(diagnosis.udevFix);
    EXPECT_EQ(diagnosis.refusal.failure, failure);
    EXPECT_TRUE(diagnosis.installCommands.empty());
    // The back end's detail already says what to do about these.
    EXPECT_EQ(cli::openAdvice(diagnosis), "");
  }
}

// roff's escapes of the characters a command holds, undone.
std::string unescapeRoff(std::string text) {
  // Each escape is undone in a pass of its own. "\e" comes after "\-" and the two quotes, so the
  // backslash it yields cannot be taken for the start of one of those: "\e-" ends as "\-".
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""},
                                 {"\\e", "\\"}, {"\\&", ""}}) {
    // Goes on after the replacement, so text just put in is not searched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

TEST(OpenDiagnosisTest, TheReadmeAndTheManualPageGiveTheSameCommands) {
  const std::filesystem::path root = USBPANEL_SOURCE_DIR;
  const std::string readme = readFile(root / "README.md");
  const std::string manual = unescapeRoff(readFile(root / "packaging/man/usbpanel-cli.1.in"));
  // The counts of 0 at the end would pass on empty text, so a file that could not be read has to
  // stop the test here.
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  // Built from this build's own places, the same list the diagnosis gives when no rule is found,
  // plus the group command.
  std::vector<std::string> commands = udevInstallCommands(udevRulePlaces());
  commands.push_back(joinGroupCommand());
  for (const std::string& command : commands) {
    EXPECT_EQ(occurrences(readme, command), 1u) << command;
    EXPECT_EQ(occurrences(manual, command), 1u) << command;
  }
  // No other recipe beside it.
  for (const char* other : {"adduser", "sudo cp ", "sudo install "}) {
    EXPECT_EQ(occurrences(readme, other), 0u) << other;
    EXPECT_EQ(occurrences(manual, other), 0u) << other;
  }
}

}  // namespace
}  // namespace usbpanel::session
