// SPDX-License-Identifier: MIT
#include "link/virtual/transcript.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nettle/sha2.h>

#include <array>
#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/shared_object.h"
#include "link/virtual/hex.h"

namespace usbpanel::link {

namespace {

// nettle, opened when a transcript is first asked for: a run without one never loads it.
struct Sha256Functions {
  decltype(&nettle_sha256_init) init;
  decltype(&nettle_sha256_update) update;
  decltype(&nettle_sha256_digest) digest;
};

const Sha256Functions& sha256() {
  static const SharedObject nettle("libnettle.so.8", "Hashing the transcript");
  static const Sha256Functions functions{USBPANEL_SHARED_FUNCTION(nettle, nettle_sha256_init),
                                         USBPANEL_SHARED_FUNCTION(nettle, nettle_sha256_update),
                                         USBPANEL_SHARED_FUNCTION(nettle, nettle_sha256_digest)};
  return functions;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  const Sha256Functions& sha = sha256();
  sha256_ctx context;
  sha.init(&context);
  sha.update(&context, bytes.size(), bytes.data());
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha.digest(&context, digest.size(), digest.data());
  return toHex(digest);
}

}  // namespace

std::string transcriptLine(const TransferRecord& record, std::span<const std::uint8_t> bytes) {
  // Microseconds are plenty, and keep the numbers short.
  const double milliseconds = std::round(static_cast<double>(record.startedAt.count()) / 1e3) / 1e3;
  // The ordered variant keeps keys as inserted; the plain json type would sort them by name.
  nlohmann::ordered_json line;
  // A start count of 12'500'400 rounds to 12'500 microseconds and is written as 12.5.
  line["t_ms"] = milliseconds;
  line["dir"] = record.direction == TransferDirection::out ? "out" : "in";
  line["len"] = bytes.size();
  // first() must not be asked for more bytes than the span has, hence the min for short transfers.
  line["head"] = toHex(bytes.first(std::min(bytes.size(), kTransferHeadBytes)));
  line["sha256"] = sha256Hex(bytes);
  if (!record.ok) line["ok"] = false;
  if (record.protocolError) line["protocol_error"] = true;
  return line.dump();
}

void Transcript::writeTo(std::ostream& stream) {
  sha256();  // throws here, where a transcript is asked for, rather than at a transfer
  const std::lock_guard lock(mutex_);
  file_.reset();
  stream_ = &stream;
}

void Transcript::writeTo(const std::filesystem::path& path) {
  sha256();
  auto file = std::make_unique<OutputFile>(path, "the transcript");
  const std::lock_guard lock(mutex_);
  file_ = std::move(file);
  fileError_.clear();
  stream_ = nullptr;
}

void Transcript::stop() {
  const std::lock_guard lock(mutex_);
  stream_ = nullptr;
  file_.reset();
}

// Takes the file and its error out under the lock, then commits or throws without it, so transfers
// that end meanwhile do not wait for the disk. After a write error the file is let go uncommitted.
void Transcript::finish() {
  std::unique_ptr<OutputFile> file;
  std::string error;
  {
    const std::lock_guard lock(mutex_);
    stream_ = nullptr;
    file = std::move(file_);
    error = std::move(fileError_);
  }
  if (!error.empty()) throw Error(error);
  if (file) file->commit();
}

void Transcript::write(const TransferRecord& record, std::span<const std::uint8_t> bytes) {
  const std::lock_guard lock(mutex_);
  // Nothing to write to, or the file has already failed: later lines are skipped, so no line is
  // appended after a gap.
  if (stream_ == nullptr && (file_ == nullptr || !fileError_.empty())) return;
  std::string line = transcriptLine(record, bytes);  // hashed only while a transcript is kept
  line += '\n';
  if (stream_ != nullptr) {
    // Flushed line by line so that a stream's reader sees each transfer as it ends.
    *stream_ << line << std::flush;
    return;
  }
  try {
    file_->write(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  } catch (const Error& error) {
    // Kept rather than thrown, so that a full disk, say, does not break the transfer being logged;
    // finish() throws it later.
    fileError_ = error.what();
  }
}

}  // namespace usbpanel::link
