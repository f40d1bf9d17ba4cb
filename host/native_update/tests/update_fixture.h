#pragma once

// What the update tests stand on: a private folder, keys and signatures made
// by the real minisign tool, a test CA with a loopback HTTPS server written in
// Python, and a recording platform.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sodium.h>

#include "host/host_events.h"
#include "host/native_update/platform.h"
#include "host/native_update/updater.h"
#include "link/link.h"
#include "tests/support/base64.h"
#include "tests/support/waiting.h"

extern char** environ;

namespace tessarin::native_update::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using tessarin::testing::base64_of;

inline std::string base64_decoded(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("fixture is not Base64");
  }
  bytes.resize(length);
  return bytes;
}

// Runs a program to its end; its output goes to `log`. The exit status.
inline int run(const std::vector<std::string>& argv, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline void run_or_throw(const std::vector<std::string>& argv, const fs::path& log) {
  if (run(argv, log) != 0) {
    throw std::runtime_error(argv[0] + " failed: " + read_text(log));
  }
}

// The folder, created.
inline fs::path created(fs::path folder) {
  fs::create_directories(folder);
  return folder;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/tessarin-update-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A key pair made by `minisign -G -W` (no password), and signatures made with
// it by `minisign -S`.
class MinisignKey {
 public:
  MinisignKey(const TempDir& dir, std::string name)
      : public_file_(dir / (name + ".pub")),
        secret_file_(dir / (name + ".key")),
        log_(dir / "log") {
    run_or_throw(
        {"minisign", "-G", "-W", "-f", "-p", public_file_.string(), "-s", secret_file_.string()},
        log_);
  }

  // The form the program builds in: the Base64 of the public key file.
  std::string built_in_form() const { return base64_of(read_text(public_file_)); }
  std::string key_line() const { return lines_of(read_text(public_file_)).at(1); }
  const fs::path& secret_file() const { return secret_file_; }

  // The signature file's text for `file`; legacy signs the file itself ("Ed"),
  // otherwise its BLAKE2b-512 digest ("ED").
  std::string sign(const fs::path& file, const std::string& trusted_comment,
                   bool legacy = false) const {
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S",           "-s", secret_file_.string(),
                                     "-m",       file.string(),  "-x", signature.string(),
                                     "-t",       trusted_comment};
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    run_or_throw(argv, log_);
    return read_text(signature);
  }

 private:
  fs::path public_file_;
  fs::path secret_file_;
  fs::path log_;
};

// A CA of its own and a server certificate for 127.0.0.1, 127.0.0.2 (another
// host on loopback) and localhost.
struct TestCa {
  explicit TestCa(const TempDir& dir)
      : ca(dir / "ca.crt"), cert(dir / "server.crt"), key(dir / "server.key") {
    const fs::path log = dir / "openssl.log";
    const std::string ca_key = (dir / "ca.key").string();
    run_or_throw({"openssl",  "req",
                  "-x509",    "-nodes",
                  "-newkey",  "ec",
                  "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-keyout",  ca_key,
                  "-out",     ca.string(),
                  "-days",    "2",
                  "-subj",    "/CN=Tessarin test CA",
                  "-addext",  "basicConstraints=critical,CA:TRUE",
                  "-addext",  "keyUsage=critical,keyCertSign,cRLSign"},
                 log);
    const std::string csr = (dir / "server.csr").string();
    run_or_throw({"openssl", "req", "-new", "-nodes", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-keyout", key.string(), "-out", csr, "-subj",
                  "/CN=localhost"},
                 log);
    const fs::path extensions = dir / "server.ext";
    write_text(extensions,
               "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost\n"
               "extendedKeyUsage=serverAuth\n");
    run_or_throw(
        {"openssl", "x509", "-req", "-in", csr, "-CA", ca.string(), "-CAkey", ca_key,
         "-CAcreateserial", "-out", cert.string(), "-days", "2", "-extfile", extensions.string()},
        log);
  }

  fs::path ca;
  fs::path cert;
  fs::path key;
};

// An HTTPS server on loopback (or, with `tls` false, a plain one), started
// and ended by the test, on `address` (another host: 127.0.0.2). Paths:
//   /static/<name>       the file www/<name>, with its length announced
//   /stream/<name>       the same bytes in chunks, with no length announced
//   /stall               accepts the request and never answers
//   /stall-after/<name>  announces the file's length, sends 1000 bytes, stops
//   /status/<code>       answers that status with a short body
//   /redirect/<address>  302 to the percent-encoded address
//   /hold/<name>         announces the file's length, sends its first half,
//                        makes www/<name>.held, and sends the rest once the
//                        test has made www/<name>.go (a transfer caught halfway)
// Every request path is appended to requests.log.
class HttpsServer {
 public:
  HttpsServer(const TempDir& dir, const TestCa& ca, std::string address = "127.0.0.1",
              bool tls = true)
      : dir_(dir.path()), www_(dir / "www"), address_(std::move(address)), tls_(tls) {
    fs::create_directories(www_);
    const fs::path script = dir / "server.py";
    write_text(script, server_source);
    const fs::path port_file = dir / "port";
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv = {python,
                                     script.string(),
                                     tls ? ca.cert.string() : "-",
                                     ca.key.string(),
                                     www_.string(),
                                     (dir / "requests.log").string(),
                                     port_file.string(),
                                     address_};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir / "server.log").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start the test server");
    if (!tessarin::testing::wait_until([&] { return fs::exists(port_file); },
                                       std::chrono::seconds(20), std::chrono::milliseconds(10))) {
      throw std::runtime_error("the test server did not start: " + read_text(log));
    }
    port_ = std::stoi(read_text(port_file));
  }

  ~HttpsServer() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(std::string_view path) const {
    return (tls_ ? "https://" : "http://") + address_ + ":" + std::to_string(port_) +
           std::string(path);
  }
  int port() const { return port_; }
  void put(std::string_view name, std::string_view bytes) const { write_text(www_ / name, bytes); }
  fs::path file(std::string_view name) const { return www_ / name; }
  std::vector<std::string> requests() const { return lines_of(read_text(dir_ / "requests.log")); }

 private:
  static constexpr const char* server_source = R"PY(
import http.server, os, ssl, sys, time, urllib.parse

cert, key, www, log_path, port_path, address = sys.argv[1:7]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with open(log_path, "a") as log:
            log.write(self.path + "\n")

    def body_of(self, name):
        with open(os.path.join(www, os.path.basename(name)), "rb") as f:
            return f.read()

    def do_GET(self):
        self.record()
        parts = self.path.split("/", 2)
        kind = parts[1] if len(parts) > 1 else ""
        rest = parts[2] if len(parts) > 2 else ""
        try:
            if kind == "static":
                body = self.body_of(rest)
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif kind == "stream":
                body = self.body_of(rest)
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                step = max(1, len(body) // 4)
                for at in range(0, len(body), step):
                    chunk = body[at:at + step]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    self.wfile.flush()
                    time.sleep(0.02)
                self.wfile.write(b"0\r\n\r\n")
            elif kind == "stall":
                time.sleep(3600)
            elif kind == "drip":
                # Never silent for long, never fast: a byte every 0.2 s, for
                # at most 30 s.
                body = self.body_of(rest)
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for at in range(min(len(body), 150)):
                    self.wfile.write(body[at:at + 1])
                    self.wfile.flush()
                    time.sleep(0.2)
            elif kind == "stall-after":
                body = self.body_of(rest)
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:1000])
                self.wfile.flush()
                time.sleep(3600)
            elif kind == "hold":
                body = self.body_of(rest)
                name = os.path.join(www, os.path.basename(rest))
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                half = len(body) // 2
                for at in range(0, half, 16384):
                    self.wfile.write(body[at:min(at + 16384, half)])
                    self.wfile.flush()
                open(name + ".held", "w").close()
                for _ in range(1200):
                    if os.path.exists(name + ".go"):
                        break
                    time.sleep(0.05)
                self.wfile.write(body[half:])
            elif kind == "redirect":
                body = b"moved"
                self.send_response(302)
                self.send_header("Location", urllib.parse.unquote(rest))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif kind == "status":
                body = b"status page"
                self.send_response(int(rest))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                raise FileNotFoundError(self.path)
        except FileNotFoundError:
            body = b"not found"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

server = Server((address, 0), Handler)
if cert != "-":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_path + ".tmp", "w") as f:
    f.write("%d\n" % server.server_address[1])
os.rename(port_path + ".tmp", port_path)
server.serve_forever()
)PY";

  fs::path dir_;
  fs::path www_;
  std::string address_;
  bool tls_ = true;
  pid_t pid_ = 0;
  int port_ = 0;
};

// Records what the host sends to the document.
class RecordingEvents final : public host::HostEvents {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };
  void emit(std::string_view name, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(payload_json)});
  }
  bool run_script(std::string_view, std::string) override { return false; }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// The updater settings of the test program: version 0.1.0 on linux-x86_64,
// trusting `key` and the test CA.
inline UpdaterSettings test_settings(const MinisignKey& key, const TestCa& ca) {
  return {.public_key = key.built_in_form(),
          .current_version = "0.1.0",
          .target = "linux-x86_64",
          .arch = "x86_64",
          .bundle_type = "installer",
          .timeout = std::chrono::seconds(30),
          .ca_file = ca.ca.string()};
}

// Observes the installer start instead of letting the program end: it runs
// the installer to its end, so that a test installer can record what it got.
class RecordingPlatform final : public Platform {
 public:
  explicit RecordingPlatform(fs::path executable = "/opt/tessarin/Tessarin-Control")
      : executable_(std::move(executable)) {}

  Result<fs::path> executable_path() override {
    if (executable_.empty()) return fail("No such file or directory");
    return executable_;
  }

  Result<void> start_installer(const fs::path& program,
                               std::span<const std::string> args) override {
    installer = program;
    installer_args.assign(args.begin(), args.end());
    if (!start_error.empty()) return fail(start_error);
    installer_bytes = read_text(program);
    installer_dir_mode = fs::status(program.parent_path()).permissions();
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    installer_status = run(argv, program.parent_path() / "installer.log");
    return {};
  }

  void end_program() override { ++ended; }

  std::string restart() override {
    ++restarted;
    return "restart observed";
  }

  std::optional<fs::path> installer;
  std::vector<std::string> installer_args;
  std::string installer_bytes;
  fs::perms installer_dir_mode = fs::perms::unknown;
  int installer_status = -1;
  int ended = 0;
  int restarted = 0;
  std::string start_error;  // set: the start fails with this text

 private:
  fs::path executable_;
};

// A link whose helper is an `ssh` stand-in first on PATH: it answers the
// link's "snapshot" with an empty object and every other request with the
// line in the file `answer` (a whole response envelope), and logs requests.
class FeedLink {
 public:
  explicit FeedLink(const TempDir& dir) : dir_(dir / "standin") {
    link::ignore_sigpipe();
    fs::create_directories(dir_);
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
    const std::string d = dir_.string();
    write_text(dir_ / "ssh",
               "#!/bin/sh\n"
               "while IFS= read -r line; do\n"
               "  printf '%s\\n' \"$line\" >> '" +
                   d +
                   "/requests'\n"
                   "  case \"$line\" in\n"
                   "    *'\"op\":\"snapshot\"'*) printf '{\"ok\":true,\"value\":{}}\\n' ;;\n"
                   "    *) cat '" +
                   d +
                   "/answer' ;;\n"
                   "  esac\n"
                   "done\n");
    fs::permissions(dir_ / "ssh", fs::perms::owner_all);
  }

  ~FeedLink() {
    slot.reset();  // ends the stand-in before its folder goes
    ::setenv("PATH", saved_path_.c_str(), 1);
  }
  FeedLink(const FeedLink&) = delete;
  FeedLink& operator=(const FeedLink&) = delete;

  void connect() {
    auto snapshot = link::commands::auto_connect(*slot);
    if (!snapshot) throw std::runtime_error("stand-in link: " + snapshot.error());
  }

  // The helper's feed value, or a whole envelope when `envelope`.
  // A new file each time: a `cat` of the last answer may still be reading the
  // old one after its line went out.
  void feed(const std::string& value_or_envelope, bool envelope = false) const {
    write_text(
        dir_ / "answer.next",
        (envelope ? value_or_envelope : R"({"ok":true,"value":)" + value_or_envelope + "}") + "\n");
    fs::rename(dir_ / "answer.next", dir_ / "answer");
  }

  std::vector<std::string> requests() const { return lines_of(read_text(dir_ / "requests")); }

  std::shared_ptr<link::LinkSlot> slot = link::make_link_slot();

 private:
  fs::path dir_;
  std::string saved_path_;
};

}  // namespace tessarin::native_update::testing
