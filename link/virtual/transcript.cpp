#include "link/virtual/transcript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nettle/sha2.h>

#include <array>
#include <nlohmann/json.hpp>

#include "common/error.h"
#include "link/virtual/hex.h"

namespace usbpanel::link {

namespace {

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&context, digest.size(), digest.data());
  return toHex(digest);
}

}  // namespace

std::string transcriptLine(const TransferRecord& record, std::span<const std::uint8_t> bytes) {
  // Microseconds are plenty, and keep the numbers short.
  const double milliseconds = std::round(static_cast<double>(record.startedAt.count()) / 1e3) / 1e3;
  nlohmann::ordered_json line;
  line["t_ms"] = milliseconds;
  line["dir"] = record.direction == TransferDirection::out ? "out" : "in";
  line["len"] = bytes.size();
  line["head"] = toHex(bytes.first(std::min(bytes.size(), kTransferHeadBytes)));
  line["sha256"] = sha256Hex(bytes);
  if (!record.ok) line["ok"] = false;
  if (record.protocolError) line["protocol_error"] = true;
  return line.dump();
}

void Transcript::writeTo(std::ostream& stream) {
  const std::lock_guard lock(mutex_);
  file_.reset();
  stream_ = &stream;
}

void Transcript::writeTo(const std::filesystem::path& path) {
  auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
  if (!*file) {
    throw Error("Cannot create the transcript file " + path.string() + ": " + std::strerror(errno) +
                ". Check that its folder exists and is writable.");
  }
  const std::lock_guard lock(mutex_);
  file_ = std::move(file);
  stream_ = file_.get();
}

void Transcript::stop() {
  const std::lock_guard lock(mutex_);
  stream_ = nullptr;
  file_.reset();
}

void Transcript::write(const TransferRecord& record, std::span<const std::uint8_t> bytes) {
  const std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return;
  const std::string line = transcriptLine(record, bytes);  // hashed only while a transcript is kept
  // Flushed line by line so that the transcript of a run that is killed is complete up to then.
  *stream_ << line << '\n' << std::flush;
}

}  // namespace usbpanel::link
