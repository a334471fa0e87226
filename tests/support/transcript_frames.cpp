// SPDX-License-Identifier: MIT
#include "support/transcript_frames.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace usbpanel::testing {

namespace {

// Parses a transcript into transfers and groups the outgoing ones into frames. framesOf walks them
// in order: a 64-byte transfer starting with 02 opens a frame, and the following ones become its
// pixel chunks until one shorter than kChunk arrives. Transfers of one byte are no part of a frame
// and are counted by probesIn instead.
constexpr std::size_t kChunk = 16384;

// Two hex digits make a byte, so index 12 reads characters 24 and 25. Text that ends before the
// index makes substr or stoul throw.
unsigned byteAt(const std::string& hex, std::size_t index) { return std::stoul(hex.substr(index * 2, 2), nullptr, 16); }

// Width and height of a picture command, offsets 12 and 14, low byte first.
std::size_t frameBytes(const std::string& command) {
  const unsigned width = byteAt(command, 12) | byteAt(command, 13) << 8;
  const unsigned height = byteAt(command, 14) | byteAt(command, 15) << 8;
  return std::size_t{width} * height * 2;
}

}  // namespace

std::vector<TranscriptTransfer> readTranscript(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  std::vector<TranscriptTransfer> transfers;
  // A line still being written (no newline yet) is left for the next reading.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const nlohmann::json record = nlohmann::json::parse(text.substr(start, end - start));
    // A record without "ok" counts as a transfer that went through.
    transfers.push_back({record["dir"] == "out", record["len"].get<std::size_t>(), record["head"].get<std::string>(),
                         record["sha256"].get<std::string>(), record.value("ok", true), record["t_ms"].get<double>()});
  }
  return transfers;
}

std::vector<SentFrame> framesOf(const std::vector<TranscriptTransfer>& transfers) {
  std::vector<SentFrame> frames;
  std::size_t expected = 0, carried = 0;
  bool allOk = true, lastChunk = false;
  // A frame can be judged only once its transfers are over, so this runs at the next command and
  // once more after the loop for the last frame.
  const auto finish = [&] {
    if (!frames.empty()) frames.back().whole = allOk && lastChunk && carried == expected;
  };
  for (const TranscriptTransfer& t : transfers) {
    if (!t.out) continue;
    if (t.length == 64 && t.head.starts_with("02")) {
      finish();
      frames.push_back({t.head, {}, t.startMs, t.startMs, false});
      expected = frameBytes(t.head);
      carried = 0;
      allOk = t.ok;
      lastChunk = false;
      continue;
    }
    // Skips transfers before the first command, probes, other 64-byte packets and whatever follows
    // the short chunk.
    if (frames.empty() || t.length == 1 || t.length == 64 || lastChunk) continue;
    frames.back().chunks.push_back(t.sha256);
    frames.back().endMs = t.startMs;
    carried += t.length;
    allOk = allOk && t.ok;
    // An 800x480 frame has 768000 bytes: 46 full chunks and a last one of 14336. A size that is an
    // exact multiple of kChunk needs an empty transfer to count as ended.
    lastChunk = t.length < kChunk;
  }
  finish();
  return frames;
}

int probesIn(const std::vector<TranscriptTransfer>& transfers) {
  int probes = 0;
  for (const TranscriptTransfer& t : transfers) probes += t.out && t.length == 1;
  return probes;
}

}  // namespace usbpanel::testing
