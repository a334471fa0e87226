// SPDX-License-Identifier: MIT
// Work for the next picture, started ahead: what is taken is what was started for that picture.

#include <usbpanel/prefetch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace usbpanel {
namespace {

TEST(Prefetch, GivesWhatWasStartedForTheSamePictureOnlyAndPassesOnWhatItThrew) {
  std::atomic<int> runs{0};
  Prefetch<std::string> prefetch;
  EXPECT_EQ(prefetch.take(0), std::nullopt);  // nothing started

  prefetch.start(1, [&] { ++runs; return std::string("one"); });
  EXPECT_EQ(prefetch.take(2), std::nullopt);  // another picture: dropped
  EXPECT_EQ(prefetch.take(1), std::nullopt);  // and gone
  EXPECT_EQ(runs, 1);

  prefetch.start(1, [&] { ++runs; return std::string("one"); });
  // Started again for the same picture before it was taken (a frame sent again): kept, not rerun.
  prefetch.start(1, [&] { ++runs; return std::string("again"); });
  EXPECT_EQ(prefetch.take(1), std::optional<std::string>("one"));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(prefetch.take(1), std::nullopt);  // taken once

  prefetch.start(3, []() -> std::string { throw std::runtime_error("cannot open"); });
  EXPECT_THROW(prefetch.take(3), std::runtime_error);
}

}  // namespace
}  // namespace usbpanel
