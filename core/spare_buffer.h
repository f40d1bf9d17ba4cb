#pragma once

#include <mutex>
#include <string>

namespace tessarin {

// One string buffer handed back and forth between a reader and the values it
// makes: a value returns its storage when it is discarded, and the next read
// takes it again, so large texts in a row cost no fresh memory. Values may be
// discarded on any thread.
class SpareBuffer {
 public:
  std::string take_spare() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string taken = std::move(spare_);
    taken.clear();
    return taken;
  }
  // Keeps whichever of the two buffers is larger.
  void give_back(std::string& storage) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (storage.capacity() > spare_.capacity()) spare_.swap(storage);
  }

 private:
  std::mutex mutex_;
  std::string spare_;
};

}  // namespace tessarin
