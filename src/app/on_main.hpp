// Running a piece of work on the main thread from any thread and waiting for its answer.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "app/builder.hpp"

namespace velmoth {

// Runs `work` on the application's main thread: at once there, else posted and waited for. The
// application is held only while posting, so an application dropped meanwhile drops its loop
// and the work with it. Nothing when the application is gone or its loop dropped the work (it
// is ending).
template <class R>
std::optional<R> on_main(const std::weak_ptr<Application>& weak, std::function<R(Application&)> work) {
  std::future<R> answer;
  {
    auto app = weak.lock();
    if (!app) return std::nullopt;
    if (app->on_main_thread()) return work(*app);
    auto done = std::make_shared<std::promise<R>>();
    answer = done->get_future();
    app->run_on_main([done, weak, work = std::move(work)] {
      if (auto a = weak.lock()) done->set_value(work(*a));
    });
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace velmoth
