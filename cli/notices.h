// SPDX-License-Identifier: MIT
#pragma once
// The lines an unattended send writes on stderr about its progress. Stderr may be a pipe whose
// reader has gone (`… 2>&1 | head -c1`): once one line cannot be written, no more are tried, and
// the sending goes on.

#include <string>

namespace usbpanel::cli {

// "usbpanel-cli: TEXT" and a newline, in one write.
void notice(const std::string& text);
// Text without a prefix or newline, as a progress bar draws it.
void noticeRaw(const std::string& text);
// Whether notices still reach stderr.
bool noticesWritable();

}  // namespace usbpanel::cli
