// SPDX-License-Identifier: MIT
#pragma once
// The files around the panel: outputs written by the tool's rules, the pictures it draws itself, and
// the check that a file is a picture it reads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <usbpanel/export.h>

namespace usbpanel {

// Writes `bytes` as the output `path` asks. A regular file or a new name: to a temporary beside it,
// put in its place only once whole and on disk. "-", /dev/stdout, /dev/fd/N and the like: through that
// descriptor as it is. A character device or FIFO: written into. A folder, a socket or a block device:
// refused. `named` says what the file is in messages ("the snapshot"). Throws PanelError: usage for
// a refused target, failed for a write that failed (an old file then stays as it was).
USBPANEL_API void writeOutput(const std::string& path, std::span<const std::uint8_t> bytes,
                              const std::string& named = {});
// Throws PanelError(ErrorCode::usage), naming both, when the output `path` is, or leads to, one of
// the files `inputs` ("-" among them is standard input, never a file's name).
USBPANEL_API void refuseOutputOverInput(const std::string& path, const std::vector<std::string>& inputs,
                                        const std::string& named = {});

// Throws PanelError(ErrorCode::usage) with the words "SUBJECT is neither a JPEG picture ..." when
// neither the file's first bytes nor its name tell a JPEG, BMP or PNG picture; PanelError(failed)
// when it cannot be opened.
USBPANEL_API void refuseNonPicture(const std::string& path, const std::string& subject);
// The most bytes a picture file may have.
USBPANEL_API std::uint64_t mostPictureFileBytes();

// The names of the 800 x 480 test patterns: bars, ramp, checker, grid and solid colours.
USBPANEL_API std::vector<std::string> patternNames();
// A test pattern as a 24-bit BMP file's bytes. Throws PanelError(ErrorCode::usage), naming every
// pattern, for a name that is none of them.
USBPANEL_API std::vector<std::uint8_t> patternBmp(const std::string& name);
// The built-in 800 x 480 sample picture as a 24-bit BMP file's bytes.
USBPANEL_API std::vector<std::uint8_t> sampleBmp();

}  // namespace usbpanel
