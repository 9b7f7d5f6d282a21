/*
 * Translates a page call into the core's form and its typed reply back into the shell's, and
 * points the core service hooks at the running application.
 */
#include "app/command_entry.hpp"

#include <string_view>
#include <type_traits>

#include "core/commands.hpp"
#include "core/service_hooks.hpp"

namespace velmoth {

bool invoke_command(Application&, InvokeRequest request, Responder responder) {
  Invoke call;
  call.label = std::move(request.label);
  call.from_window = true;  // the shell delivers calls from our windows only
  call.cmd = std::move(request.cmd);
  call.args = std::move(request.args);
  if (request.bytes) call.body = Bytes(request.bytes->begin(), request.bytes->end());
  call.respond = [responder](Reply reply) mutable {
    std::visit(
        [&](auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, Json>) {
            responder.json(r);
          } else if constexpr (std::is_same_v<T, Bytes>) {
            // The view borrows the reply's own buffer, so it is valid only during this visit.
            responder.bytes(std::string_view(reinterpret_cast<const char*>(r.data()), r.size()));
          } else {
            responder.error(r.text);
          }
        },
        reply);
  };
  return handle_invoke(std::move(call));
}

void connect_core_services(Application& app) {
  auto& hooks = service_hooks();
  hooks.events.app = &app;
  // Needs an application already owned by a shared_ptr: otherwise this pointer is empty and both
  // hooks below do nothing.
  std::weak_ptr<Application> weak = app.weak_from_this();
  hooks.shell.exit = [weak](int code) {
    if (auto a = weak.lock()) a->exit(code);
  };
  hooks.shell.focus_webview = [weak](const std::string& label) {
    auto a = weak.lock();
    if (!a) return;
    // Captures the weak pointer, not `a`: the work may run later, and while queued it must not
    // keep the application alive.
    a->run_on_main([weak, label] {
      if (auto app = weak.lock()) (void)app->host().focus(label);
    });
  };
}

}  // namespace velmoth
