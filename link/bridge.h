#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/json_tree.h"
#include "core/result.h"
#include "core/wiping_buffer.h"
#include "link/buffered_reader.h"
#include "link/byte_stream.h"

namespace tessarin::link {

// The line protocol to the session helper: one compact JSON request line out,
// exactly one response line back, matched by order alone.

inline constexpr std::size_t max_request_json = 8190;
inline constexpr std::uint64_t progress_step = 65536;

namespace errors {
inline constexpr const char* request_too_large = "Control request exceeds limit";
inline constexpr const char* closed_early = "Control bridge closed before completing its response";
inline constexpr const char* invalid_response = "Invalid control response";
inline constexpr const char* request_failed = "Control request failed";
inline constexpr const char* response_too_large = "Control response exceeds limit";
inline constexpr const char* out_of_memory = "Not enough memory for the control response";
inline constexpr const char* request_out_of_memory = "Not enough memory for the control request";
}  // namespace errors

// The request line (JSON text and line feed) in a buffer that is zeroed over
// its whole capacity once the line has been handed to the transport.
using RequestLine = WipingBuffer;

// Told the number of response bytes received so far, at most once per 64 KiB;
// it runs on the thread that made the request, before the exchange returns.
using ProgressObserver = std::function<void(std::uint64_t received)>;

// Compact JSON with object members in byte order of their keys at every level
// (json objects are sorted maps), non-ASCII as raw UTF-8, then a line feed.
Result<RequestLine> encode_request(const nlohmann::json& request);
// The same for a value the document sent, its numbers as it wrote them.
Result<RequestLine> encode_request(const json::Value& request);

// Reads one response line and decodes its envelope: the `value` on success,
// else the `error` text or the bridge's own text.
Result<JsonText> read_response(BufferedReader& reader, const ProgressObserver& progress = {});

// Reads past the responses the reader still owes (see BufferedReader::owed);
// on failure what is still owed stays owed.
Result<void> settle_owed_responses(BufferedReader& reader);

// Decodes one complete response line (ending in a line feed).
Result<JsonText> decode_response(std::string line);

// The transport exchange: read past owed responses, write the whole line,
// wipe it whatever the outcome, flush, then read the response.
Result<JsonText> exchange(ByteSink& sink, BufferedReader& reader, RequestLine& line,
                          const ProgressObserver& progress = {});

}  // namespace tessarin::link
