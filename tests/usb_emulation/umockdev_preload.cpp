// SPDX-License-Identifier: MIT
#include "usb_emulation/umockdev_preload.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace usbpanel::testing {
namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
// Set before the re-exec, so that a preload that fails to load does not make the program loop.
constexpr const char* kAttemptMarker = "USBPANEL_UMOCKDEV_REEXEC";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAsanBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAsanBuild = true;
#else
constexpr bool kAsanBuild = false;
#endif
#else
constexpr bool kAsanBuild = false;
#endif

void prependTo(const char* variable, const std::string& value, char separator) {
  const char* old = std::getenv(variable);
  const std::string joined = old != nullptr && *old != '\0' ? value + separator + old : value;
  setenv(variable, joined.c_str(), 1);
}

}  // namespace

const char* umockdevPreloadLibrary() { return kPreload; }

bool umockdevPreloaded() {
  void* handle = dlopen(kPreload, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

void reexecUnderUmockdev(char** argv) {
  if (umockdevPreloaded() || std::getenv(kAttemptMarker) != nullptr) return;
  setenv(kAttemptMarker, "1", 1);
  prependTo("LD_PRELOAD", kPreload, ':');
  if (kAsanBuild) {
    const char* options = std::getenv("ASAN_OPTIONS");
    if (options == nullptr || std::string(options).find("verify_asan_link_order") == std::string::npos) {
      prependTo("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
    }
  }
  execv("/proc/self/exe", argv);
  std::perror("re-running under umockdev failed");  // the emulated-device tests will skip
}

}  // namespace usbpanel::testing

// umockdev and GLib synchronise through futexes that ThreadSanitizer cannot see, and libudev keeps
// an unguarded flag that the test thread (through umockdev's uevents) and libusb's monitor thread
// both reach. All three are system code built without ThreadSanitizer, so what their own calls touch
// is left out; the project's code, and the emulated devices' own state, stay checked. Kept here
// because every emulated-device program links this file. Visible, as the build hides what it does not
// mark: ThreadSanitizer's runtime looks the hook up among the program's exported names.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libumockdev.so.0\n"
         "race:libudev.so.1\n";
}
