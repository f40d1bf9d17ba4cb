#include "host/shell/gtk_shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "host/shell/gtk_engine_allocator.h"
#include "host/shell/gtk_warm_frames.h"
#include "host/shell/marker.h"
#include "host/shell/startup_trace.h"

namespace tessarin::shell {

namespace {

// Whether the machine offers a GPU to render with: a DRM render node that
// this user can open. Without one (a virtual machine, a remote desktop,
// Xvfb) every GL context is the software rasteriser.
bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

bool software_gl_requested() {
  const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0" &&
         std::string_view(value) != "false";
}

// Whether every GL context is the software rasteriser, asked for or for want
// of a GPU: then each frame the window shows costs the CPU tens of
// milliseconds, whatever changed in it.
bool without_gpu() {
  return software_gl_requested() || !has_render_node();
}

// The platform workarounds here and in gtk_engine_allocator.cpp,
// gtk_warm_frames.cpp and gtk_page_extension.cpp are listed, with what each
// relies on and how the trace shows it stopped working, in
// docs/platform-workarounds.md.

// Without a GPU the page and the window are drawn on the CPU from start to
// end, and the environment that the toolkit and the web process read says so.
// Must run before any other thread starts (the web process inherits it); a
// value the user set is kept.
//  - The web view paints its page with the CPU. The page's WebGL background
//    keeps its own context either way; but when the page's painting also runs
//    on the software rasteriser, the background's textures read as white from
//    the moment a new picture is painted (seen with WebKitGTK 2.50 and Mesa's
//    llvmpipe) and stay so.
//  - The toolkit draws the window with cairo, not through the software
//    rasteriser: the web view hands it the page as CPU pixels anyway, and a GL
//    context of its own costs the program about 70 MB and a copy of every
//    frame. Nor does it look for GL at all when it opens the display (GTK
//    4.8 has no other switch for that than this debugging flag): loading the
//    software rasteriser for it cost about 150 ms of every start.
// TESSARIN_NO_CPU_PAINTING=1 leaves the environment as it is; the window's
// renderer is checked once it is shown (report_window_drawing).
void prefer_cpu_painting_without_gpu() {
  if (!without_gpu()) {
    trace::workaround("cpu-painting", "not needed (a GPU render node)");
    return;
  }
  if (trace::switched_off("cpu-painting")) return;
  std::string outcome = "applied (";
  for (const auto& [name, value] :
       {std::pair{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, std::pair{"GSK_RENDERER", "cairo"},
        std::pair{"GDK_DEBUG", "gl-disable"}}) {
    const char* before = std::getenv(name);
    ::setenv(name, value, 0);
    if (!outcome.ends_with('(')) outcome += ' ';
    outcome += std::string(name) + "=" + std::getenv(name) + (before != nullptr ? " as set" : "");
  }
  trace::workaround("cpu-painting", outcome + ")");
}

// Whether the toolkit draws the window with cairo (as chosen above, or by
// the user): then a frame's memory is kept for the next one
// (gtk_warm_frames.h).
bool frames_drawn_with_cairo() {
  const char* renderer = std::getenv("GSK_RENDERER");
  return renderer != nullptr && std::string_view(renderer) == "cairo";
}

}  // namespace

std::shared_ptr<Shell> Shell::create() {
  gtk::pace_engine_allocator();
  prefer_cpu_painting_without_gpu();
  return std::make_shared<gtk::GtkShell>();
}

namespace gtk {

namespace {

// The page's compositor redraws only what changed since the last frame, not
// the whole window: a blinking clock separator or a cursor's glint then
// costs its own few pixels. Without a GPU every full-window frame costs tens
// of milliseconds of both cores' time.
// The feature is found by its name, which the engine may change:
// TESSARIN_NO_DAMAGE_ONLY_COMPOSITING=1 leaves the engine's choice.
void composite_damage_only(WebKitSettings* settings) {
  if (trace::switched_off("damage-only-compositing")) return;
  constexpr std::string_view name = "UseDamagingInformationForCompositing";
  bool found = false;
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == name) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      found = true;
    }
  }
  webkit_feature_list_unref(features);
  trace::workaround("damage-only-compositing",
                    found ? "applied (" + std::string(name) + ")"
                          : "missed (the engine has no feature " + std::string(name) + ")");
}

// The program's module for the web process (gtk_page_extension.cpp) is
// installed beside the program as <prefix>/lib/tessarin-control/web-process,
// and built so in the build tree; a copy of the program elsewhere runs
// without it.
std::optional<std::filesystem::path> page_modules_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  auto folder = program.parent_path().parent_path() / "lib" / "tessarin-control" / "web-process";
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

// The document's event for the window's visibility, `{"visible": bool}`.
constexpr std::string_view window_visibility_event = "window-visibility";

using Task = std::move_only_function<void()>;

// With client-side decorations (always on Wayland; on X11 under a compositing
// window manager) the toolkit counts its own title bar into the window's
// default size, which would take its height from the page. So the web view
// asks for the whole inner size until it first has it, then for the minimum
// again, and the operator can still shrink the window.
struct InnerSize {
  int width = 0, height = 0, min_width = 0, min_height = 0;
};

void delete_inner_size(gpointer size) {
  delete static_cast<InnerSize*>(size);
}

gboolean restore_minimum(GtkWidget* view, GdkFrameClock*, gpointer data) {
  if (gtk_widget_get_height(view) <= 0) return G_SOURCE_CONTINUE;  // not laid out yet
  const auto* size = static_cast<const InnerSize*>(data);
  gtk_widget_set_size_request(view, size->min_width, size->min_height);
  return G_SOURCE_REMOVE;
}

void on_window_realized(GtkWidget* frame, gpointer data) {
  if (!gtk_widget_has_css_class(frame, "csd")) return;
  const auto* size = static_cast<const InnerSize*>(data);
  GtkWidget* view = gtk_window_get_child(GTK_WINDOW(frame));
  if (view == nullptr) return;
  gtk_widget_set_size_request(view, size->width, size->height);
  gtk_widget_add_tick_callback(view, restore_minimum, new InnerSize(*size), delete_inner_size);
}

gboolean run_task(gpointer task) {
  (*static_cast<Task*>(task))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer task) {
  delete static_cast<Task*>(task);
}

// A second start tells the first one the activation token (Wayland) or
// startup id (X11) that its launcher gave it: with focus-stealing prevention,
// only that lets the first window come to the front. The toolkit sends them
// only from a process that has opened its display, and a second start ends
// before it opens one; so they come from the environment, where launchers
// put them.
void (*toolkit_add_platform_data)(GApplication*, GVariantBuilder*) = nullptr;

void add_launch_tokens(GApplication* application, GVariantBuilder* builder) {
  toolkit_add_platform_data(application, builder);
  if (gtk_is_initialized()) return;  // the toolkit has added what its display knows
  const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
  if (token != nullptr && *token == 0) token = nullptr;
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  if (id != nullptr && *id == 0) id = nullptr;
  if (token != nullptr) {
    g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(token));
  }
  // Toolkits before 4.10 read the Wayland token under the X11 name as well.
  if (id != nullptr || token != nullptr) {
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id",
                          g_variant_new_string(id != nullptr ? id : token));
  }
}

// TESSARIN_NO_LAUNCH_TOKENS=1 keeps the toolkit's own hook.
void application_class_init(gpointer klass, gpointer) {
  auto* application_class = static_cast<GApplicationClass*>(klass);
  if (trace::switched_off("launch-tokens")) return;
  if (application_class->add_platform_data == nullptr) {
    // Nothing to add to: the toolkit's application sends no platform data.
    trace::workaround("launch-tokens",
                      "missed (the toolkit's application has no add_platform_data)");
    return;
  }
  toolkit_add_platform_data = application_class->add_platform_data;
  application_class->add_platform_data = add_launch_tokens;
  trace::workaround("launch-tokens", "applied (add_platform_data of GtkApplication)");
}

GType application_type() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_APPLICATION, "TessarinApplication", sizeof(GtkApplicationClass),
      application_class_init, sizeof(GtkApplication), nullptr, GTypeFlags{});
  return type;
}

}  // namespace

void post_to_window_thread(Task task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  // An idle source, not g_main_context_invoke: that would run the task on
  // this thread whenever the main loop is not running.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), delete_task);
}

Result<void> GtkShell::run(AppSpec spec, const char* argv0) {
  spec_ = std::move(spec);
  argv0_ = argv0;
  // One instance per desktop session: a second start finds the first through
  // the session bus, asks it to activate (which brings its window to the
  // front) and ends, so no second link to the server is opened. Without a
  // session bus every start runs on its own.
  app_ = static_cast<GtkApplication*>(g_object_new(application_type(), "application-id",
                                                   spec_->application_id.c_str(), "flags",
                                                   G_APPLICATION_DEFAULT_FLAGS, nullptr));
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);

  // The toolkit sees the program name only; the program reads no command line.
  char* args[] = {argv0_.data(), nullptr};
  const int status = g_application_run(G_APPLICATION(app_), 1, args);
  g_object_unref(app_);
  app_ = nullptr;

  if (startup_error_) return fail(*startup_error_);
  if (status != 0) return fail("the application ended with status " + std::to_string(status));
  return {};
}

void GtkShell::on_activate(GtkApplication*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->channel_) {  // started again: show the window that is already there
    if (GtkWindow* window = gtk_application_get_active_window(shell->app_)) {
      gtk_window_present(window);
    }
    return;
  }
  trace::mark("activated");
  auto started = shell->spec_->startup(*shell);
  if (!started) {
    shell->startup_error_ = std::move(started.error());
    g_application_quit(G_APPLICATION(shell->app_));
  }
}

Result<void> GtkShell::open_window(const WindowSpec& window) {
  if (app_ == nullptr || channel_) return fail("The main window can be opened once, at start-up");
  const host::AssetOrigin& origin = spec_->origin;

  WebKitWebContext* context = webkit_web_context_get_default();
  if (const auto modules = page_modules_folder()) {
    webkit_web_context_set_web_process_extensions_directory(context, modules->c_str());
  }
  register_asset_scheme(context, origin);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  channel_ = std::make_unique<CommandChannel>(spec_->commands, window_);
  channel_->attach(content, origin.origin());
  if (trace::enabled()) {
    // The document's phases come back as messages, timed against the same exec.
    const std::string start =
        "globalThis.tessarinTraceStart = " + std::to_string(trace::start_ms()) +
        "; globalThis.tessarinTrace = (text) => "
        "window.webkit.messageHandlers.tessarinTrace.postMessage(String(text));";
    // Like the marker, only for the program's own pages; the handler checks
    // the page once more, as any page could post to it.
    webkit_user_content_manager_register_script_message_handler(content, "tessarinTrace", nullptr);
    g_signal_connect(content, "script-message-received::tessarinTrace",
                     G_CALLBACK(on_trace_message), this);
    const std::string pattern = origin.origin() + "/*";
    const char* const allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(start.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  if (without_gpu()) {
    // The document spends frames sparingly where each costs the CPU (its
    // slow backdrop moves with the clock's blink), so it is told before its
    // first script runs.
    WebKitUserScript* script = webkit_user_script_new(
        "globalThis.tessarinPainting = \"software\";", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // The program keeps no files: caches and storage of the view live in memory.
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "network-session", session, nullptr));
  g_object_unref(content);
  g_object_unref(session);
  if (view == nullptr) return fail("Unable to create the web view");
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  composite_damage_only(settings);
  // Without a GPU the page is drawn as one picture on the CPU, only where it
  // changed, instead of as layers that the software rasteriser composites
  // again for every frame: a frame then costs what changed in it (a cursor,
  // the clock's blink), not the whole window.
  if (without_gpu()) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // The minimum inner size is the web view's: the window cannot shrink below it.
  gtk_widget_set_size_request(GTK_WIDGET(view), window.min_width, window.min_height);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &spec_->origin);

  GtkWidget* frame = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(frame), window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(frame), window.width, window.height);
  gtk_window_set_resizable(GTK_WINDOW(frame), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(frame), TRUE);
  gtk_window_set_child(GTK_WINDOW(frame), GTK_WIDGET(view));
  frame_ = frame;
  destroy_handler_ = g_signal_connect(frame, "destroy", G_CALLBACK(on_window_destroyed), this);
  g_signal_connect_data(
      frame, "realize", G_CALLBACK(on_window_realized),
      new InnerSize{window.width, window.height, window.min_width, window.min_height},
      [](gpointer size, GClosure*) { delete_inner_size(size); }, G_CONNECT_AFTER);
  g_signal_connect(frame, "map", G_CALLBACK(on_mapped), nullptr);
  if (frames_drawn_with_cairo() && !trace::switched_off("warm-frames")) {
    keep_frame_pictures_while_working(GTK_WINDOW(frame));
  }
  // A window that cannot be seen draws nothing: the document stops its frames.
  visibility_ = std::make_unique<WindowVisibility>(
      GTK_WINDOW(frame), [this](bool visible) { tell_visibility(visible); });

  window_->view = view;
  {
    std::lock_guard lock(label_mutex_);
    open_label_ = window.label;
  }
  webkit_web_view_load_uri(view, origin.url(window.page).c_str());
  gtk_window_present(GTK_WINDOW(frame));
  return {};
}

GtkShell::~GtkShell() {
  if (frame_ == nullptr) return;
  g_signal_handler_disconnect(frame_, destroy_handler_);
  visibility_.reset();
  window_->view = nullptr;
}

void GtkShell::on_window_destroyed(GtkWidget*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->visibility_.reset();
  shell->frame_ = nullptr;
  shell->window_->view = nullptr;
  std::lock_guard lock(shell->label_mutex_);
  shell->open_label_.clear();
}

void GtkShell::operator_acted() {
  if (frame_ != nullptr && frames_drawn_with_cairo() && !trace::switched_off("warm-frames")) {
    note_operator_input(GTK_WINDOW(frame_));
  }
}

void GtkShell::on_title_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  // The document's title is the window's: it shows the connection state.
  const char* title = webkit_web_view_get_title(view);
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  if (title != nullptr && *title != '\0' && GTK_IS_WINDOW(root)) {
    gtk_window_set_title(GTK_WINDOW(root), title);
    if (trace::enabled()) trace::mark(std::string("title ") + title);
  }
}

void GtkShell::on_trace_message(WebKitUserContentManager*, JSCValue* message, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!jsc_value_is_string(message) || shell->window_->view == nullptr) return;
  const char* page = webkit_web_view_get_uri(shell->window_->view);
  char* text = jsc_value_to_string(message);
  const auto line =
      trace::page_line(shell->spec_->origin.origin(), page != nullptr ? page : "", text);
  g_free(text);
  if (!line) return;
  std::fprintf(stderr, "%s\n", line->c_str());
  std::fflush(stderr);
}

namespace {

// Whether the switches prefer_cpu_painting_without_gpu set reached the
// toolkit: its window is drawn with cairo and it has no GL. Only traced.
void report_window_drawing(GtkWidget* frame) {
  const char* wanted = std::getenv("GSK_RENDERER");
  const char* gl_off = std::getenv("GDK_DEBUG");
  if (wanted == nullptr || std::string_view(wanted) != "cairo" || gl_off == nullptr ||
      std::string_view(gl_off) != "gl-disable") {
    return;  // a GPU draws, or the operator chose otherwise
  }
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(frame));
  const char* renderer_name = renderer != nullptr ? G_OBJECT_TYPE_NAME(renderer) : "no renderer";
  // With GL switched off this only reads back the reason; a toolkit that
  // ignored the switch has looked for GL already, as it opened the display.
  GError* error = nullptr;
  const bool has_gl = gdk_display_prepare_gl(gtk_widget_get_display(frame), &error);
  const std::string gl = has_gl ? "the toolkit has GL" : std::string("no GL: ") + error->message;
  g_clear_error(&error);
  const bool cairo = std::string_view(renderer_name) == "GskCairoRenderer";
  trace::workaround("cpu-painting", std::string(cairo && !has_gl ? "applied" : "missed") +
                                        " (window drawn by " + renderer_name + ", " + gl + ")");
}

}  // namespace

void GtkShell::on_mapped(GtkWidget* frame, gpointer) {
  trace::mark("window shown");
  if (trace::enabled()) report_window_drawing(frame);
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  trace::mark("page loaded");
  // A page loaded while the window cannot be seen learns it now; a visible
  // window is what every page assumes.
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->visibility_ && !shell->visibility_->visible()) shell->tell_visibility(false);
}

void GtkShell::tell_visibility(bool visible) {
  if (trace::enabled())
    std::fprintf(stderr, "tessarin-trace window %s\n", visible ? "visible" : "hidden");
  emit(window_visibility_event, visible ? R"({"visible":true})" : R"({"visible":false})");
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer origin_pointer) {
  // The document stays on the asset origin; nothing opens a second window.
  const auto& origin = *static_cast<const host::AssetOrigin*>(origin_pointer);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || !origin.request_path(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void GtkShell::post_script(std::string script) {
  post_to_window_thread([window = window_, script = std::move(script)] {
    if (window->view == nullptr) return;
    webkit_web_view_evaluate_javascript(window->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void GtkShell::emit(std::string_view name, std::string payload_json) {
  // Only one valid JSON value may go into the document as a payload.
  auto payload = JsonText::parse(payload_json);
  if (!payload) return;
  post_script(event_script(name, payload->text()));
}

bool GtkShell::run_script(std::string_view window_label, std::string script) {
  {
    std::lock_guard lock(label_mutex_);
    if (open_label_.empty() || open_label_ != window_label) return false;
  }
  post_script(std::move(script));
  return true;
}

}  // namespace gtk

}  // namespace tessarin::shell
