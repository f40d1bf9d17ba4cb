#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace tessarin {

// A library opened while the program runs instead of linked to it, so that it
// and the libraries it brings load only when a facility first needs them.
// It stays open for the life of the process, as a linked library would.
// posix_shared_library.cpp opens it through the dynamic loader; another
// platform's loader goes in a file of its own beside it.
class SharedLibrary {
 public:
  // Opens the library by its file name, or the loader's reason why it cannot.
  static Result<SharedLibrary> open(const char* file);

  // Points `function` at the library's function of that name; when it has
  // none, sets it to null, adds the name to missed() and answers false.
  template <class Function>
  bool find(const char* name, Function& function) {
    function = reinterpret_cast<Function>(address_of(name));
    if (function == nullptr) missed_.emplace_back(name);
    return function != nullptr;
  }

  // The names that find() looked for in vain, in the order asked.
  const std::vector<std::string>& missed() const noexcept { return missed_; }

 private:
  explicit SharedLibrary(void* handle) noexcept : handle_(handle) {}
  void* address_of(const char* name) const noexcept;

  void* handle_;
  std::vector<std::string> missed_;
};

}  // namespace tessarin
