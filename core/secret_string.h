#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/wipe.h"

namespace tessarin {

// Zeroes every block it gives back, so a growing string leaves no copy behind.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe_bytes(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Text that is a secret (a password or passphrase). It is zeroed over its whole
// capacity, the inline buffer included, when it is discarded.
class SecretString {
 public:
  using Storage = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

  SecretString() = default;
  // Copied one byte at a time: a block copy goes through vector registers,
  // which stay filled after it, and a thread started next inherits them or
  // the dynamic linker saves them onto the stack, where nobody wipes them.
  explicit SecretString(std::string_view text) {
    // Room for all of it first: a text that grew out of the inline buffer
    // would leave part of itself there.
    text_.reserve(text.size());
    const volatile char* from = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) text_.push_back(from[i]);
  }
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      clear();
      text_ = std::move(other.text_);
      other.clear();
    }
    return *this;
  }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString() { clear(); }

  std::string_view view() const noexcept { return text_; }
  const char* c_str() const noexcept { return text_.c_str(); }
  bool empty() const noexcept { return text_.empty(); }
  std::size_t size() const noexcept { return text_.size(); }

  // Zeroes the whole capacity, terminator slot included, and leaves the text
  // empty.
  void clear() noexcept {
    wipe_bytes(text_.data(), text_.capacity() + 1);
    text_.clear();
  }

 private:
  Storage text_;
};

}  // namespace tessarin
