// SPDX-License-Identifier: MIT
#pragma once
// What an output's name stands for, decided before a byte is written:
// - a regular file or a new name: written to an unnamed temporary beside it and put in its place
//   whole (see output_file.h);
// - "-", /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: the descriptor the program was
//   given, written through as it is (append mode and pipes kept), never reopened or renamed;
// - an existing character device or FIFO: opened for writing and written into, never replaced;
// - a folder, a socket or a block device: refused and left as it is.
// A symbolic link, live or dangling, stands for the name it leads to, and the link stays.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

namespace usbpanel {

// An output that must not be written at all: a bad name rather than a failed write.
class OutputRefused : public Error {
 public:
  using Error::Error;
};

enum class OutputKind { file, descriptor, stream };

struct OutputTarget {
  OutputKind kind = OutputKind::file;
  std::filesystem::path path;  // file and stream: where the links lead
  int descriptor = -1;         // descriptor: the inherited one
  bool exists = false;         // file: there is one to replace
  mode_t mode = 0;             // file: the permissions of the one replaced
};

// "Cannot write [NAMED ]'PATH': " for every message about the output `path`.
std::string cannotWriteText(const std::filesystem::path& path, const std::string& named);

// Throws OutputRefused for a kind of file that is never written, usbpanel::Error when the name cannot
// be followed (a loop of links, a descriptor that is not open).
OutputTarget resolveOutputTarget(const std::filesystem::path& path, const std::string& named = {});

// Throws OutputRefused, naming both, when `path` is, or leads to, the same file as one of `inputs`
// (through links of either kind); "-" among the inputs is standard input, never a file's name.
void refuseInputAsOutput(const std::filesystem::path& path, const std::vector<std::string>& inputs,
                         const std::string& named = {});

}  // namespace usbpanel
