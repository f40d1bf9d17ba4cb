// Validating and installing a large UI bundle against the least any host must
// do with it: Base64-decode every file and hash it. Both run here, in the same
// process, on the same bytes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sodium.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "host/handoff.h"
#include "host/ui_bundle/install.h"
#include "host/ui_bundle/validate.h"
#include "link/bench/bench_util.h"

namespace {

using tessarin::base64_decoded_size;
using tessarin::decode_base64;
using tessarin::host::sha256_hex;

constexpr std::size_t total_bytes = 32u << 20;
constexpr std::size_t file_count = 200;

std::string base64(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

struct Fixture {
  std::vector<std::string> encoded;  // Base64 of every file
  std::string json;                  // the bundle as the helper sends it
};

// Incompressible file contents of 32 MiB in all, as images and fonts are.
Fixture make_fixture() {
  Fixture fixture;
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  std::string manifest;
  std::string files_json;
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < file_count; ++i) {
    std::string bytes(total_bytes / file_count, '\0');
    for (auto& byte : bytes) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      byte = static_cast<char>(state >> 56);
    }
    char name[32];
    std::snprintf(name, sizeof name, "game/asset-%03zu.png", i);
    entries.emplace_back(i == 0 ? std::string("index.html") : std::string(name), std::move(bytes));
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& [path, bytes] : entries) {
    const auto digest = sha256_hex(bytes);
    const std::string hex(digest.data(), digest.size());
    manifest += path + '\0' + hex + '\n';
    fixture.encoded.push_back(base64(bytes));
    if (!files_json.empty()) files_json += ',';
    files_json +=
        "\"" + path + R"(":{"data":")" + fixture.encoded.back() + R"(","sha256":")" + hex + "\"}";
  }
  const auto version = sha256_hex(manifest);
  fixture.json = R"({"files":{)" + files_json + R"(},"protocol":1,"version":")" +
                 std::string(version.data(), version.size()) + "\"}";
  return fixture;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  using namespace tessarin;
  const Fixture fixture = make_fixture();
  auto value = JsonText::parse(fixture.json);
  if (!value) return 1;
  std::printf("UI bundle: %zu files, %.1f MiB of contents, %.1f MiB of JSON text\n", file_count,
              static_cast<double>(total_bytes) / (1 << 20),
              static_cast<double>(fixture.json.size()) / (1 << 20));

  // Baseline: decode each file into one warm buffer and hash it.
  std::string scratch(total_bytes, '\0');
  std::uint64_t sink = 0;
  const double baseline = bench::median_seconds(9, [&] {
    for (const auto& text : fixture.encoded) {
      if (!decode_base64(text, scratch.data())) std::abort();
      sink += static_cast<unsigned char>(
          sha256_hex(std::string_view(scratch.data(), *base64_decoded_size(text)))[0]);
    }
  });

  // The host's path: validate the helper's answer, install it, confirm it so
  // that the next round may install again.
  auto bundles = host::make_bundle_slot();
  auto drafts = host::make_draft();
  const auto validate_and_install = [&] {
    auto bundle = host::validate_ui_bundle(*value);
    if (!bundle) {
      std::fprintf(stderr, "refused: %s\n", bundle.error().c_str());
      std::abort();
    }
    auto installed = host::install_bundle(*bundles, std::move(*bundle));
    if (!installed || !*installed || !host::resume(*bundles, *drafts)) std::abort();
  };
  const double first = bench::median_seconds(1, validate_and_install);
  const double host_path = bench::median_seconds(9, validate_and_install);

  const double bytes = static_cast<double>(total_bytes);
  std::printf("%-44s %9.1f MB/s   %7.1f ms\n", "baseline: Base64 decode + SHA-256",
              bytes / baseline / 1e6, baseline * 1e3);
  std::printf("%-44s %9.1f MB/s   %7.1f ms\n", "validate + install (median of 9)",
              bytes / host_path / 1e6, host_path * 1e3);
  std::printf("%-44s %9.1f MB/s   %7.1f ms\n", "validate + install (first run, fresh memory)",
              bytes / first / 1e6, first * 1e3);
  std::printf("time ratio validate+install / baseline: %.2f (target at most 2)\n",
              host_path / baseline);

  // For reference only: what the alternatives would cost on the same bytes.
  const double sodium_decode = bench::median_seconds(1, [&] {
    for (const auto& text : fixture.encoded) {
      std::size_t written = 0;
      sodium_base642bin(reinterpret_cast<unsigned char*>(scratch.data()), scratch.size(),
                        text.data(), text.size(), nullptr, &written, nullptr,
                        sodium_base64_VARIANT_ORIGINAL);
      sink += written;
    }
  });
  const double tree_parse =
      bench::median_seconds(1, [&] { sink += nlohmann::json::parse(fixture.json).size(); });
  std::printf("reference: libsodium Base64 decode alone      %9.1f MB/s   %.2f x baseline time\n",
              bytes / sodium_decode / 1e6, sodium_decode / baseline);
  std::printf("reference: nlohmann::json parse alone         %9.1f MB/s   %.2f x baseline time\n",
              static_cast<double>(fixture.json.size()) / tree_parse / 1e6, tree_parse / baseline);
  const volatile std::uint64_t kept = sink;  // keeps the measured work
  (void)kept;
  return 0;
}
