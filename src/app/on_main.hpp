// Running a piece of work on the main thread from any thread and waiting for its answer.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "app/builder.hpp"

namespace velmoth {

// Runs `work` on the main thread: at once there, else posted and waited for. Nothing when the
// loop drops the work (the application is ending).
template <class R>
std::optional<R> on_main(Application& app, std::function<R()> work) {
  if (app.on_main_thread()) return work();
  auto done = std::make_shared<std::promise<R>>();
  auto answer = done->get_future();
  app.run_on_main([done, work = std::move(work)] { done->set_value(work()); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace velmoth
