// After a command, what the operator typed is nowhere in this process's
// writable memory: not on a thread's stack below where it now runs, not in
// freed heap, not in a reader's scratch buffers. Every writable mapping is
// read back through /proc/self/mem and searched, over many layouts of the
// arguments text, so that the secret falls at every offset of a reader's
// blocks.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/shell/tests/recording_sink.h"
#include "link/tests/ssh_stand_in.h"

namespace tessarin::host {
namespace {

// The secret, kept masked so that the process holds no plain copy of its own
// outside the search's buffers: the arguments text is built from it byte by
// byte.
constexpr unsigned char mask = 0x5A;
constexpr std::size_t secret_size = 48;
const volatile unsigned char masked_secret[secret_size] = {
    'Q' ^ mask, 'v' ^ mask, '7' ^ mask, '-' ^ mask, 'u' ^ mask, 'n' ^ mask, 'g' ^ mask, 'u' ^ mask,
    'e' ^ mask, 's' ^ mask, 's' ^ mask, 'a' ^ mask, 'b' ^ mask, 'l' ^ mask, 'e' ^ mask, '-' ^ mask,
    't' ^ mask, 'y' ^ mask, 'p' ^ mask, 'e' ^ mask, 'd' ^ mask, '-' ^ mask, '2' ^ mask, 'Z' ^ mask,
    'k' ^ mask, '9' ^ mask, '-' ^ mask, 'p' ^ mask, 'a' ^ mask, 's' ^ mask, 't' ^ mask, 'e' ^ mask,
    'd' ^ mask, '-' ^ mask, 'g' ^ mask, 'a' ^ mask, 'm' ^ mask, 'e' ^ mask, '-' ^ mask, 'p' ^ mask,
    'a' ^ mask, 's' ^ mask, 's' ^ mask, '-' ^ mask, 'X' ^ mask, 'w' ^ mask, '4' ^ mask, '!' ^ mask};
// A block the allocator takes back loses its first bytes to its own links, so
// the search looks for each third of the secret on its own.
constexpr std::size_t piece_size = secret_size / 3;

char secret_at(std::size_t i) {
  return static_cast<char>(masked_secret[i] ^ mask);
}

// The arguments text with the secret between `before` and `after`, made in
// one block that the command table wipes once it has read it.
std::string arguments_with_secret(std::string_view before, std::string_view after) {
  std::string text;
  text.reserve(before.size() + secret_size + after.size());
  text.append(before);
  for (std::size_t i = 0; i < secret_size; ++i) text.push_back(secret_at(i));
  text.append(after);
  return text;
}

// The names of the writable mappings that hold the secret, with how often.
class MemoryScan {
 public:
  MemoryScan() {
    // The chunk the mappings are read into and the pieces searched for live
    // between two inaccessible pages, so that their mapping merges with no
    // other and is left out of the search alone.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    region_size_ = chunk_size + 3 * page;
    region_ = static_cast<unsigned char*>(
        ::mmap(nullptr, region_size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (region_ == MAP_FAILED) return;
    chunk_ = region_ + page;
    pieces_ = chunk_ + chunk_size;
    if (::mprotect(chunk_, chunk_size + page, PROT_READ | PROT_WRITE) != 0) return;
    for (std::size_t i = 0; i < secret_size; ++i)
      pieces_[i] = static_cast<unsigned char>(secret_at(i));
    memory_ = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  }
  ~MemoryScan() {
    if (memory_ >= 0) ::close(memory_);
    if (region_ != MAP_FAILED) ::munmap(region_, region_size_);
  }
  MemoryScan(const MemoryScan&) = delete;
  MemoryScan& operator=(const MemoryScan&) = delete;

  bool ready() const { return memory_ >= 0; }

  // Notes the writable mappings, before the command, so that reading the
  // list afterwards does not overwrite the stack it is about.
  void prepare() {
    regions_.clear();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      std::uintptr_t begin = 0;
      std::uintptr_t end = 0;
      char permissions[5] = {};
      if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) != 3) continue;
      if (permissions[0] != 'r' || permissions[1] != 'w') continue;
      // The scan's own buffers, and reservations larger than any heap or
      // stack of this test (a sanitizer's shadow memory).
      const auto own = reinterpret_cast<std::uintptr_t>(region_);
      if ((begin < own + region_size_ && end > own) || end - begin > (std::uintptr_t{1} << 28)) {
        continue;
      }
      const auto name = line.find_first_of("/[");
      regions_.push_back({begin, end, name == std::string::npos ? "anonymous" : line.substr(name)});
    }
  }

  // Searches what prepare() noted, then notes the mappings again and searches
  // those that are new since (a heap that grew, a new thread's stack).
  std::map<std::string, int> run() {
    std::vector<int> hits(regions_.size());
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      hits[i] = search(regions_[i].begin, regions_[i].end);
    }
    std::map<std::string, int> found;
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      if (hits[i] != 0) found[regions_[i].name] += hits[i];
    }
    const auto seen = regions_;
    prepare();
    for (const Region& region : regions_) {
      const bool old = std::ranges::any_of(
          seen, [&](const Region& s) { return s.begin == region.begin && s.end == region.end; });
      if (old) continue;
      if (const int more = search(region.begin, region.end)) found[region.name] += more;
    }
    wipe();
    return found;
  }

 private:
  static constexpr std::size_t chunk_size = 1 << 20;

  int search(std::uintptr_t begin, std::uintptr_t end) {
    int hits = 0;
    for (std::uintptr_t at = begin; at < end;) {
      const std::size_t wanted = std::min<std::uintptr_t>(chunk_size, end - at);
      const ssize_t got = ::pread(memory_, chunk_, wanted, static_cast<off_t>(at));
      if (got <= 0) break;  // a part the kernel cannot read holds nothing of ours
      const auto size = static_cast<std::size_t>(got);
      for (std::size_t piece = 0; piece < secret_size; piece += piece_size) {
        const unsigned char* from = chunk_;
        const unsigned char* const last = chunk_ + size;
        while (const void* found = ::memmem(from, static_cast<std::size_t>(last - from),
                                            pieces_ + piece, piece_size)) {
          ++hits;
          from = static_cast<const unsigned char*>(found) + 1;
        }
      }
      // Chunks overlap by less than a piece, so that none is missed or counted twice.
      at += size > piece_size ? size - (piece_size - 1) : size;
    }
    return hits;
  }

  void wipe() { std::fill(chunk_, chunk_ + chunk_size, 0); }

  struct Region {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::string name;
  };
  std::vector<Region> regions_;
  unsigned char* region_ = static_cast<unsigned char*>(MAP_FAILED);
  std::size_t region_size_ = 0;
  unsigned char* chunk_ = nullptr;
  unsigned char* pieces_ = nullptr;  // the secret, for the search alone
  int memory_ = -1;
};

std::string described(const std::map<std::string, int>& found) {
  std::ostringstream text;
  for (const auto& [where, count] : found) text << count << " in " << where << "; ";
  return text.str();
}

class NoEvents final : public HostEvents {
 public:
  void emit(std::string_view, std::string) override {}
  bool run_script(std::string_view, std::string) override { return false; }
};

class SecretScan : public ::testing::Test {
 protected:
  // Runs one command and answers where the secret is left afterwards.
  std::map<std::string, int> left_after(std::string_view command, std::string args) {
    const std::size_t before = deliveries->size();
    scan.prepare();
    table.dispatch(command, std::move(args), shell::testing::recording_reply(deliveries));
    EXPECT_TRUE(deliveries->wait_for(before + 1));
    last_error = deliveries->at(before).error.value_or("");
    return scan.run();
  }

  // Layouts: the secret ends 0 to 63 bytes before the end of the text, and
  // so lands at every offset of the last block a reader takes in parts.
  static constexpr int layouts = 64;

  link::testing::SshStandIn ssh;  // first on PATH before the table spawns anything
  SharedState state = make_shared_state();
  CommandTable table{state, std::make_shared<NoEvents>()};
  std::shared_ptr<shell::testing::Deliveries> deliveries =
      std::make_shared<shell::testing::Deliveries>();
  std::string last_error;
  MemoryScan scan;
};

TEST_F(SecretScan, ConnectLeavesNoCopyOfThePassword) {
  ASSERT_TRUE(scan.ready());
  std::map<std::string, int> found;
  for (int layout = 0; layout < layouts; ++layout) {
    SCOPED_TRACE(layout);
    // Port 0 is refused on the pool before anything is contacted.
    auto args = arguments_with_secret(
        R"({"endpoint":{"host":"127.0.0.1","port":0,"username":"u","fingerprint":"SHA256:x",)"
        R"("key_path":"","password":")",
        "\"},\"pad\":\"" + std::string(static_cast<std::size_t>(layout), 'p') + "\"}");
    for (const auto& [where, count] : left_after("connect", std::move(args))) found[where] += count;
    EXPECT_EQ(last_error, "Invalid SSH address");
  }
  EXPECT_TRUE(found.empty()) << described(found);
}

TEST_F(SecretScan, RequestLeavesNoCopyOfTheTextTheOperatorTyped) {
  ASSERT_TRUE(scan.ready());
  ASSERT_TRUE(left_after("auto_connect", "{}").empty());
  ASSERT_EQ(last_error, "");
  std::map<std::string, int> found;
  for (int layout = 0; layout < layouts; ++layout) {
    SCOPED_TRACE(layout);
    // A pasted game password as an insert event; the stand-in answers with
    // two bytes of its own, so only the request carried the text.
    auto args = arguments_with_secret(
        R"({"value":{"op":"big","size":2,"event":{"action":"insert","text":")",
        "\"}},\"pad\":\"" + std::string(static_cast<std::size_t>(layout), 'p') + "\"}");
    for (const auto& [where, count] : left_after("request", std::move(args))) found[where] += count;
    EXPECT_EQ(last_error, "");
  }
  EXPECT_TRUE(found.empty()) << described(found);
}

}  // namespace
}  // namespace tessarin::host
