#pragma once

// The GTK4 + WebKitGTK implementation of the shell; only gtk_*.cpp include this.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/shell/gtk_window_visibility.h"
#include "host/shell/shell.h"

namespace tessarin::shell::gtk {

// Runs `task` on the window thread: at once when called there, otherwise
// from the main loop, in the order posted. Never waits.
void post_to_window_thread(std::move_only_function<void()> task);

// The window's web view as the window thread sees it; late replies and
// scripts check it, so nothing touches a view that is gone.
struct WindowState {
  WebKitWebView* view = nullptr;  // null once the window was destroyed
};

// The command channel of one web view: the marker script at document start
// and the script message handler that turns calls into CommandHandler calls.
class CommandChannel {
 public:
  CommandChannel(CommandHandler& handler, std::shared_ptr<WindowState> window)
      : handler_(handler), window_(std::move(window)) {}
  // Adds the marker script (for pages of `origin` only) and the handler.
  void attach(WebKitUserContentManager* manager, const std::string& origin);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  CommandHandler& handler_;
  std::shared_ptr<WindowState> window_;
};

// Serves the asset origin's scheme from `origin` in every web view.
void register_asset_scheme(WebKitWebContext* context, const host::AssetOrigin& origin);

class GtkShell final : public Shell, public std::enable_shared_from_this<GtkShell> {
 public:
  ~GtkShell() override;
  Result<void> run(AppSpec spec, const char* argv0) override;
  Result<void> open_window(const WindowSpec& window) override;

  void emit(std::string_view name, std::string payload_json) override;
  bool run_script(std::string_view window_label, std::string script) override;
  void operator_acted() override;

 private:
  static void on_activate(GtkApplication* app, gpointer self);
  static void on_window_destroyed(GtkWidget* window, gpointer self);
  static void on_title_changed(WebKitWebView* view, GParamSpec* property, gpointer unused);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_mapped(GtkWidget* window, gpointer unused);
  static void on_trace_message(WebKitUserContentManager* manager, JSCValue* message,
                               gpointer unused);
  // Tells the document whether its window can be seen.
  void tell_visibility(bool visible);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer origin);
  // Runs `script` in the window's document on the window thread, if it is still there.
  void post_script(std::string script);

  GtkApplication* app_ = nullptr;
  std::optional<AppSpec> spec_;
  std::string argv0_;
  std::unique_ptr<CommandChannel> channel_;
  std::shared_ptr<WindowState> window_ = std::make_shared<WindowState>();
  std::optional<std::string> startup_error_;
  std::unique_ptr<WindowVisibility> visibility_;
  // The main window while it exists, and its destroy handler: a window that
  // outlives the shell (the toolkit may end it later) must not call back
  // into a shell that is gone.
  GtkWidget* frame_ = nullptr;
  gulong destroy_handler_ = 0;

  // What other threads may ask about the window.
  std::mutex label_mutex_;
  std::string open_label_;  // empty while no window is open
};

}  // namespace tessarin::shell::gtk
