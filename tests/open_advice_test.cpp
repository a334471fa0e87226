// SPDX-License-Identifier: MIT
// The fix offered for a panel found but not opened: the udev rule where it is, said once.
#include <gtest/gtest.h>

#include "link/open_advice.h"

namespace usbpanel::link {
namespace {

// Checks the advice text by counting how often given parts occur in it, so a command that is
// missing and one that is said twice both fail. The table pairs an installed rule path, empty for
// none, with the parts that must occur once and those that must not occur.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search goes on one character after each match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(OpenAdviceTest, PermissionNamesTheRuleWhereItIsAndEachCommandOnce) {
  struct Case {
    const char* name;
    std::string installed;
    std::vector<std::string> says;
    std::vector<std::string> never;
  } cases[] = {
      {"no rule installed", "",
       {"/usr/lib/udev/rules.d/70-usbpanel.rules", "sudo install -m 644 packaging/udev/70-usbpanel.rules /etc/udev/rules.d/",
        "sudo udevadm control --reload-rules", "uaccess", "sudo usermod -aG plugdev $USER", "replug"},
       {}},
      {"the package's rule", "/usr/lib/udev/rules.d/70-usbpanel.rules",
       {"/usr/lib/udev/rules.d/70-usbpanel.rules is installed", "uaccess", "sudo usermod -aG plugdev $USER"},
       {"sudo install", "packaging/udev"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string advice = openAdvice(OpenFailure::permission, c.installed);
    for (const std::string& part : c.says) EXPECT_EQ(occurrences(advice, part), 1u) << part << "\n" << advice;
    for (const std::string& part : c.never) EXPECT_EQ(occurrences(advice, part), 0u) << part << "\n" << advice;
    // Counts all commands, also ones the table does not name: install, udevadm and usermod without
    // a rule, usermod alone with one.
    EXPECT_EQ(occurrences(advice, "sudo "), c.installed.empty() ? 3u : 1u) << advice;
    EXPECT_EQ(advice.back(), '\n');
  }
  // The back end's detail already says what to do about these.
  for (const OpenFailure failure : {OpenFailure::busy, OpenFailure::gone, OpenFailure::other, OpenFailure::none}) {
    EXPECT_EQ(openAdvice(failure, ""), "");
  }
}

}  // namespace
}  // namespace usbpanel::link
