// A module for a headless weston that lets a test see and drive its desktop:
// a keyboard seat whose keys the test sends, the toplevel windows with their
// titles, stacking and activation, a close request, and the activation
// protocol with a strict focus-stealing rule (a launcher's token, or one asked
// for by the window that has the keyboard).
//
// The test talks to it over a Unix socket named by TESSARIN_HARNESS_SOCKET:
// one command line per connection, the answer until the socket closes.
//   windows          one line per toplevel, top of the stack first: pid, activated
//                    0|1, x, y, width, height (the window's own rectangle on the
//                    screen, without shadows) and title, separated by tabs
//   key CODE         presses and releases the Linux key CODE
//   close PID        asks the toplevel of PID to close, as its close button does
//   resize PID W H   proposes a size to the toplevel of PID, as a drag of its edge does
//   token            a new launcher token, as a desktop's launcher hands out
//   activations      one line per activation request: honoured|refused <TAB> pid <TAB> token
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>

#include "xdg-activation-v1-server-protocol.h"

// Exported by libweston for its backends; not in its public headers.
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* ec,
                      const char* seat_name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
void notify_key(struct weston_seat* seat, const struct timespec* time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);
}

namespace {

struct Harness {
  weston_compositor* compositor = nullptr;
  weston_seat seat{};
  int listener = -1;
  std::set<std::string> tokens;  // minted and not used yet
  std::vector<std::string> activations;
  unsigned next_token = 1;
};

Harness harness;

std::string mint_token() {
  std::string token = "tessarin-" + std::to_string(harness.next_token++) + "-" +
                      std::to_string(std::rand());
  harness.tokens.insert(token);
  return token;
}

weston_desktop_surface* toplevel_of(weston_view* view) {
  if (view->surface == nullptr || !weston_surface_is_desktop_surface(view->surface))
    return nullptr;
  return weston_surface_get_desktop_surface(view->surface);
}

weston_view* view_of_pid(pid_t pid) {
  weston_view* view = nullptr;
  wl_list_for_each(view, &harness.compositor->view_list, link) {
    auto* toplevel = toplevel_of(view);
    if (toplevel != nullptr && weston_desktop_surface_get_pid(toplevel) == pid) return view;
  }
  return nullptr;
}

// Raises the view to the top of its layer and gives it the keyboard.
void activate(weston_view* view) {
  weston_layer* layer = view->layer_link.layer;
  if (layer != nullptr) {
    weston_layer_entry_remove(&view->layer_link);
    weston_layer_entry_insert(&layer->view_list, &view->layer_link);
    weston_view_geometry_dirty(view);
    weston_surface_damage(view->surface);
  }
  weston_keyboard* keyboard = weston_seat_get_keyboard(&harness.seat);
  if (keyboard != nullptr && keyboard->focus != nullptr &&
      weston_surface_is_desktop_surface(keyboard->focus))
    weston_desktop_surface_set_activated(weston_surface_get_desktop_surface(keyboard->focus),
                                         false);
  weston_view_activate_input(view, &harness.seat, WESTON_ACTIVATE_FLAG_CONFIGURE);
  if (auto* toplevel = toplevel_of(view)) weston_desktop_surface_set_activated(toplevel, true);
  weston_compositor_schedule_repaint(harness.compositor);
}

// ---- xdg_activation_v1 ------------------------------------------------------

struct TokenRequest {
  weston_surface* surface = nullptr;
  bool committed = false;
};

void token_set_serial(wl_client*, wl_resource*, uint32_t, wl_resource*) {}
void token_set_app_id(wl_client*, wl_resource*, const char*) {}
void token_set_surface(wl_client*, wl_resource* resource, wl_resource* surface) {
  static_cast<TokenRequest*>(wl_resource_get_user_data(resource))->surface =
      static_cast<weston_surface*>(wl_resource_get_user_data(surface));
}
void token_commit(wl_client*, wl_resource* resource) {
  auto* request = static_cast<TokenRequest*>(wl_resource_get_user_data(resource));
  if (request->committed) {
    wl_resource_post_error(resource, XDG_ACTIVATION_TOKEN_V1_ERROR_ALREADY_USED,
                           "token already committed");
    return;
  }
  request->committed = true;
  // A client may hand on activation only while one of its surfaces has the
  // keyboard; otherwise it gets a token that activates nothing.
  weston_keyboard* keyboard = weston_seat_get_keyboard(&harness.seat);
  const bool focused = request->surface != nullptr && keyboard != nullptr &&
                       keyboard->focus == request->surface;
  const std::string token = focused ? mint_token() : "unfocused-" + std::to_string(std::rand());
  xdg_activation_token_v1_send_done(resource, token.c_str());
}
void token_destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

const struct xdg_activation_token_v1_interface token_interface = {
    token_set_serial, token_set_app_id, token_set_surface, token_commit, token_destroy};

void token_free(wl_resource* resource) {
  delete static_cast<TokenRequest*>(wl_resource_get_user_data(resource));
}

void activation_destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

void activation_get_token(wl_client* client, wl_resource* resource, uint32_t id) {
  wl_resource* token =
      wl_resource_create(client, &xdg_activation_token_v1_interface,
                         wl_resource_get_version(resource), id);
  if (token == nullptr) {
    wl_client_post_no_memory(client);
    return;
  }
  wl_resource_set_implementation(token, &token_interface, new TokenRequest, token_free);
}

void activation_activate(wl_client*, wl_resource*, const char* token, wl_resource* surface_resource) {
  auto* surface = static_cast<weston_surface*>(wl_resource_get_user_data(surface_resource));
  // The view on the screen: the shell's, in its layer, not one that only
  // belongs to the surface.
  weston_view* view = nullptr;
  weston_view* found = nullptr;
  wl_list_for_each(view, &harness.compositor->view_list, link) {
    if (view->surface == surface) {
      found = view;
      break;
    }
  }
  pid_t pid = 0;
  if (found != nullptr && toplevel_of(found) != nullptr)
    pid = weston_desktop_surface_get_pid(toplevel_of(found));
  const bool known = harness.tokens.erase(token) == 1;
  const bool honoured = known && found != nullptr;
  harness.activations.push_back(std::string(honoured ? "honoured" : "refused") + "\t" +
                                std::to_string(pid) + "\t" + token);
  if (honoured) activate(found);
}

const struct xdg_activation_v1_interface activation_interface = {
    activation_destroy, activation_get_token, activation_activate};

void bind_activation(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &xdg_activation_v1_interface,
                                             static_cast<int>(version), id);
  if (resource == nullptr) {
    wl_client_post_no_memory(client);
    return;
  }
  wl_resource_set_implementation(resource, &activation_interface, nullptr, nullptr);
}

// ---- the control socket -----------------------------------------------------

std::string windows() {
  std::ostringstream out;
  weston_view* view = nullptr;
  wl_list_for_each(view, &harness.compositor->view_list, link) {
    auto* toplevel = toplevel_of(view);
    if (toplevel == nullptr || !weston_surface_is_mapped(view->surface)) continue;
    const weston_geometry geometry = weston_desktop_surface_get_geometry(toplevel);
    const char* title = weston_desktop_surface_get_title(toplevel);
    out << weston_desktop_surface_get_pid(toplevel) << '\t'
        << (weston_desktop_surface_get_activated(toplevel) ? 1 : 0) << '\t'
        << static_cast<int>(view->geometry.x) + geometry.x << '\t'
        << static_cast<int>(view->geometry.y) + geometry.y << '\t' << geometry.width << '\t'
        << geometry.height << '\t' << (title != nullptr ? title : "") << '\n';
  }
  return out.str();
}

std::string press(uint32_t key) {
  timespec time{};
  weston_compositor_get_time(&time);
  notify_key(&harness.seat, &time, key, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
  notify_key(&harness.seat, &time, key, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
  return "ok\n";
}

std::string close_window(pid_t pid) {
  weston_view* view = view_of_pid(pid);
  if (view == nullptr) return "no window\n";
  weston_desktop_surface_close(toplevel_of(view));
  return "ok\n";
}

std::string resize_window(pid_t pid, int32_t width, int32_t height) {
  weston_view* view = view_of_pid(pid);
  if (view == nullptr) return "no window\n";
  weston_desktop_surface_set_size(toplevel_of(view), width, height);
  return "ok\n";
}

std::string answer(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "windows") return windows();
  if (command == "key") {
    uint32_t key = 0;
    if (in >> key) return press(key);
  }
  if (command == "close") {
    pid_t pid = 0;
    if (in >> pid) return close_window(pid);
  }
  if (command == "resize") {
    pid_t pid = 0;
    int32_t width = 0, height = 0;
    if (in >> pid >> width >> height) return resize_window(pid, width, height);
  }
  if (command == "token") return mint_token() + "\n";
  if (command == "activations") {
    std::string text;
    for (const auto& entry : harness.activations) text += entry + "\n";
    return text;
  }
  return "unknown command\n";
}

int on_connection(int fd, uint32_t, void*) {
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return 0;
  // The test writes its one line at once; it never keeps the compositor waiting long.
  timeval limit{1, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string line;
  char buffer[256];
  while (line.find('\n') == std::string::npos) {
    const ssize_t got = read(client, buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string reply = answer(line.substr(0, line.find('\n')));
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t wrote = write(client, reply.data() + sent, reply.size() - sent);
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  close(client);
  return 0;
}

}  // namespace

extern "C" WL_EXPORT int wet_module_init(weston_compositor* compositor, int*, char*[]) {
  const char* path = std::getenv("TESSARIN_HARNESS_SOCKET");
  if (path == nullptr || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) {
    weston_log("test harness: TESSARIN_HARNESS_SOCKET is missing or too long\n");
    return -1;
  }
  harness.compositor = compositor;
  std::srand(static_cast<unsigned>(getpid()));

  weston_seat_init(&harness.seat, compositor, "default");
  if (weston_seat_init_keyboard(&harness.seat, nullptr) < 0) return -1;

  if (wl_global_create(compositor->wl_display, &xdg_activation_v1_interface, 1, nullptr,
                       bind_activation) == nullptr)
    return -1;

  harness.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  unlink(path);
  if (harness.listener < 0 ||
      bind(harness.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(harness.listener, 8) != 0) {
    weston_log("test harness: cannot listen on %s\n", path);
    return -1;
  }
  wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), harness.listener,
                       WL_EVENT_READABLE, on_connection, nullptr);
  weston_log("test harness: listening on %s\n", path);
  return 0;
}
