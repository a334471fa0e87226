// SPDX-License-Identifier: MIT
#pragma once
// A JSON Lines log of every transfer, one object a line:
//   {"t_ms":12.5,"dir":"out","len":16384,"head":"<first <=64 bytes in hex>","sha256":"<hex of all bytes>"}
// with "ok":false added for a transfer that did not go through, and "protocol_error":true for an out
// transfer that went through but that the panel could not take (see virtual_panel.h). t_ms is when the transfer started;
// lines are written as transfers end, so lines of two endpoints used at once may interleave.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>

#include "common/output_file.h"
#include "link/virtual/transfer_record.h"

namespace usbpanel::link {

// `bytes` are all the bytes of the transfer; `record.head` is not used, the head is taken from them.
std::string transcriptLine(const TransferRecord& record, std::span<const std::uint8_t> bytes);

// Thread-safe: the endpoints of several devices may write to one transcript.
class Transcript {
 public:
  // The stream must outlive the transcript or the next redirection.
  void writeTo(std::ostream& stream);
  // Into a temporary beside the file (see common/output_file.h), which finish() puts in its place.
  // Throws usbpanel::Error when the file cannot be made.
  void writeTo(const std::filesystem::path& path);
  // Stops writing; a file not finished is dropped and an old one stays as it was.
  void stop();
  // Stops writing and puts the file in place. Throws usbpanel::Error when a line could not be
  // written or the file not put in place.
  void finish();

  void write(const TransferRecord& record, std::span<const std::uint8_t> bytes);

 private:
  std::mutex mutex_;
  std::unique_ptr<OutputFile> file_;
  std::string fileError_;  // the first write to file_ that failed; the transfers go on regardless
  std::ostream* stream_ = nullptr;
};

}  // namespace usbpanel::link
