// The delay proxy against an echo server on loopback: what it adds can only
// make a round trip longer, so the checks are lower bounds and orderings.
#include "tests/support/delay_proxy.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace tessarin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Echoes each connection's bytes back until it closes, one connection after another.
class EchoServer {
 public:
  EchoServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (int peer; (peer = ::accept(listener_, nullptr, nullptr)) >= 0;) {
        char buffer[65536];
        for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;) {
          ::send(peer, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
        ::close(peer);
      }
    });
  }
  ~EchoServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

// Sends `size` bytes and reads them back; the time it took, or nothing when
// they did not all come within `limit`.
std::optional<Clock::duration> echo(int fd, std::size_t size, std::chrono::milliseconds limit = 10s) {
  const std::string bytes(size, 'x');
  const auto start = Clock::now();
  std::thread writer([&] { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
  std::size_t got = 0;
  char buffer[65536];
  while (got < size) {
    pollfd watched{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + limit - Clock::now());
    if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  writer.join();
  if (got < size) return std::nullopt;
  return Clock::now() - start;
}

TEST(DelayProxy, AddsTheDelayEachWayAndCapsTheRate) {
  EchoServer server;
  struct Case {
    const char* name;
    LineShape shape;
    std::size_t size;
    std::chrono::milliseconds at_least;
  };
  const Case cases[] = {
      {"100 ms each way", {100ms, 0}, 10, 200ms},
      // 200 KB at 400 KB/s: the last byte leaves half a second after the
      // first (the echo comes back while the rest still goes).
      {"rate cap", {0ms, 400'000}, 200'000, 500ms},
      {"both", {50ms, 400'000}, 40'000, 200ms},
  };
  for (const auto& c : cases) {
    auto proxy = DelayProxy::start(server.port(), c.shape);
    ASSERT_TRUE(proxy) << proxy.error();
    const int fd = connect_to((*proxy)->port());
    ASSERT_GE(fd, 0) << c.name;
    const auto took = echo(fd, c.size);
    ASSERT_TRUE(took) << c.name << ": the bytes did not come back";
    EXPECT_GE(*took, c.at_least) << c.name;
    EXPECT_LT(*took, c.at_least + 2s) << c.name << ": far slower than the line";
    ::close(fd);
  }
}

TEST(DelayProxy, AStallHoldsEverythingUntilItEnds) {
  EchoServer server;
  auto proxy = DelayProxy::start(server.port());
  ASSERT_TRUE(proxy) << proxy.error();
  const int fd = connect_to((*proxy)->port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(echo(fd, 100)) << "a free line passes bytes at once";
  (*proxy)->stall(true);
  EXPECT_FALSE(echo(fd, 100, 500ms)) << "nothing passes while stalled";
  (*proxy)->stall(false);
  // What waited comes now, the 100 bytes sent during the stall among it.
  std::size_t got = 0;
  char buffer[256];
  while (got < 100) {
    pollfd watched{fd, POLLIN, 0};
    ASSERT_GT(::poll(&watched, 1, 5000), 0) << "the held bytes never came";
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(got, 100u);
  ::close(fd);
}

}  // namespace
}  // namespace tessarin::testing
