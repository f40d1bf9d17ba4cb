#include "link/existing_client.h"

#include <chrono>
#include <string>
#include <vector>

#include "link/buffered_reader.h"
#include "link/child_process.h"
#include "link/remote_command.h"
#include "tessarin/settings.h"
#include "tessarin/ssh_client_options.h"

namespace tessarin::link {

namespace {

namespace texts {
constexpr const char* cannot_start = "Cannot start existing SSH client: ";
constexpr const char* missing_input = "Missing SSH input";
constexpr const char* missing_output = "Missing SSH output";
constexpr const char* session_closed = "SSH session closed";
constexpr const char* timed_out = "Existing SSH session timed out or closed";
}  // namespace texts

// The ssh client towards the built-in endpoint, with the options of
// link/ssh_client_options.txt: no terminal, no prompts, only host keys the
// operator's own records hold, and a dead server noticed within about 10 s of
// silence.
std::vector<std::string> client_command_line() {
  std::vector<std::string> line = {"ssh"};
  line.insert(line.end(), settings::ssh_client_options.begin(), settings::ssh_client_options.end());
  line.push_back(std::string(settings::ssh_account) + "@" + settings::ssh_host);
  line.push_back(remote_command(settings::ssh_account));
  return line;
}

}  // namespace

struct ExistingClientLink::State {
  // Declared before the streams that refer to it.
  Deadline deadline;
  ChildProcess child;
  std::unique_ptr<ByteSink> input;  // dropped after the first failed exchange
  std::unique_ptr<BufferedReader> reader;

  explicit State(ChildProcess started) : child(std::move(started)) {}
};

ExistingClientLink::ExistingClientLink(std::unique_ptr<State> state) : state_(std::move(state)) {}

ExistingClientLink::~ExistingClientLink() {
  state_->child.terminate();
  state_->child.wait();
}

Result<JsonText> ExistingClientLink::exchange(RequestLine& line, const ProgressObserver& progress) {
  if (!state_->input) {
    line.wipe();
    return fail(texts::session_closed);
  }
  state_->deadline = std::chrono::steady_clock::now() + exchange_limit;
  auto result = link::exchange(*state_->input, *state_->reader, line, progress);
  const bool late = std::chrono::steady_clock::now() >= *state_->deadline;
  state_->deadline.reset();
  if (result) return result;

  // Any failure ends the link: the helper's input closes, so it sees the end,
  // and later requests find the session closed. A helper that has not
  // answered in time is not waited for.
  state_->input.reset();
  if (late) {
    state_->child.terminate();
    return fail(texts::timed_out);
  }
  return result;
}

Result<std::unique_ptr<ExistingClientLink>> spawn_existing_client() {
  const auto command_line = client_command_line();
  auto child = ChildProcess::spawn(command_line);
  if (!child) return fail(texts::cannot_start + child.error());

  auto state = std::make_unique<ExistingClientLink::State>(std::move(*child));
  state->input = state->child.take_input(state->deadline);
  if (!state->input) return fail(texts::missing_input);
  auto output = state->child.take_output(state->deadline);
  if (!output) return fail(texts::missing_output);
  state->reader = std::make_unique<BufferedReader>(std::move(output));
  return std::unique_ptr<ExistingClientLink>(new ExistingClientLink(std::move(state)));
}

}  // namespace tessarin::link
