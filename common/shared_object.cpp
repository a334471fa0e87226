// SPDX-License-Identifier: MIT
#include "common/shared_object.h"

#include <dlfcn.h>

#include "common/error.h"

namespace usbpanel {

namespace {
std::string loaderReason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "no reason given";
}
}  // namespace

SharedObject::SharedObject(const char* soname, const char* purpose) : soname_(soname), purpose_(purpose) {
  // Bound as each function is first called, as at start-up; never closed, since what it returned
  // (a context, its threads) may live until exit.
  handle_ = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw Error(purpose_ + " needs " + soname_ + ", which could not be loaded (" + loaderReason() +
                "). Install the package that provides it.");
  }
}

void* SharedObject::address(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) {
    throw Error(purpose_ + " needs " + soname_ + " with the function " + name + ", which it lacks (" +
                loaderReason() + "). Install the package that provides it, in a version that has it.");
  }
  return address;
}

}  // namespace usbpanel
