// SPDX-License-Identifier: MIT
#pragma once
// Reading a virtual panel's transcript (JSON Lines) back as the frames that went over the link.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace usbpanel::testing {

struct TranscriptTransfer {
  bool out = true;
  std::size_t length = 0;
  std::string head;  // hex
  std::string sha256;
  bool ok = true;
  double startMs = 0;
};

// One picture command and the out transfers that followed it up to the next command.
struct SentFrame {
  std::string command;              // the command packet's hex
  std::vector<std::string> chunks;  // the hashes of the pixel transfers
  double startMs = 0;
  double endMs = 0;                 // when its last transfer started
  bool whole = false;  // every transfer went through and they carried the command's byte count, last chunk included
  bool operator==(const SentFrame& other) const { return command == other.command && chunks == other.chunks; }
};

// The whole lines written so far; a file not there yet has none.
std::vector<TranscriptTransfer> readTranscript(const std::filesystem::path& path);
std::vector<SentFrame> framesOf(const std::vector<TranscriptTransfer>& transfers);
int probesIn(const std::vector<TranscriptTransfer>& transfers);

}  // namespace usbpanel::testing
