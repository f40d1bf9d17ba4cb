#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessarin::native_update {

// How the facility's requests run.
struct HttpsOptions {
  // Connecting, and then either the whole request (a manifest) or any pause
  // in the arrival of data (a download), may take at most this long.
  std::chrono::milliseconds timeout{30000};
  // A download (Deadline::stall) still running after twice `timeout` must
  // have averaged at least this many bytes a second since it started; 0: no
  // floor.
  std::uint64_t min_rate = 0;
  // Empty: the system's trust store. Tests name their own CA here.
  std::string ca_file;
  std::string user_agent;
};

// How a request is limited in time: a small document must arrive whole
// within the time-out; a large download may take longer but must not stall,
// nor trickle slower than the options' minimum rate.
enum class Deadline { whole_request, stall };

// Called for every chunk that the client delivers, with the chunk's size and
// the length the server announced, if any.
using ChunkCallback =
    std::function<void(std::size_t chunk, std::optional<std::uint64_t> announced)>;

struct HttpsResponse {
  long status = 0;
  std::string body;
};

// One GET over HTTPS. Up to 5 redirects are followed, each only to a
// credential-free HTTPS address (else "<what> failed: redirected to an
// address that is not credential-free HTTPS", and nothing is asked of that
// address); the time-out covers them all. Only 200 delivers a
// body to `on_chunk`; other statuses come back without one. Failures read
// "<what> failed: …" or "<what> timed out …"; `max_bytes` bounds the body.
Result<HttpsResponse> https_get(const std::string& url, const HttpsOptions& options,
                                Deadline deadline, std::size_t max_bytes, std::string_view what,
                                const ChunkCallback& on_chunk = {});

}  // namespace tessarin::native_update
