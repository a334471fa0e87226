// SPDX-License-Identifier: MIT
#pragma once
// A shared library opened at run time, on first use: a program that never needs a library (its
// --version, a picture of another kind, the virtual panel) does not pay to load and bind it at start.

#include <string>

namespace usbpanel {

class SharedObject {
 public:
  // Opens `soname` for `purpose` ("USB access"); throws Error naming both and the loader's reason
  // when it cannot. The library stays loaded for the rest of the run.
  SharedObject(const char* soname, const char* purpose);
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // The function `name`; throws Error when the library has none (a wrong or too old library).
  template <typename Function>
  Function function(const char* name) const {
    return reinterpret_cast<Function>(address(name));
  }

 private:
  void* address(const char* name) const;

  std::string soname_;
  std::string purpose_;
  void* handle_ = nullptr;
};

// The function `symbol` of `object`, typed as the library's header declares it: the name written once.
#define USBPANEL_SHARED_FUNCTION(object, symbol) (object).function<decltype(&::symbol)>(#symbol)

}  // namespace usbpanel
