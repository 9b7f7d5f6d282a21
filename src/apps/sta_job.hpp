// Commands whose work runs on the STA worker: the call's reply travels with the job and is
// answered from the worker. A job the worker refuses, or drops unrun, answers the fallback; a
// job that fails (throws, or ends the worker) answers its error text. The page hears exactly
// once either way.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/com_workers.hpp"
#include "core/command_call.hpp"

namespace velmoth {

inline void answer_on_sta(Call& call, std::function<Outcome()> work, Outcome fallback) {
  struct Held {
    ReplyHandle reply;
    Outcome fallback;
    ~Held() {
      if (!reply.pending()) return;
      if (auto failure = com_job_failure())
        reply.answer_error(std::move(*failure));
      else
        reply.answer_outcome(std::move(fallback));
    }
  };
  auto held = std::make_shared<Held>();
  held->reply = call.take_reply();
  held->fallback = std::move(fallback);
  com_sta_worker().submit([held, work = std::move(work)] { held->reply.answer_outcome(work()); });
}

}  // namespace velmoth
