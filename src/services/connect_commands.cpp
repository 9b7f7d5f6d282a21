/*
 * Connects the commands for services, usage, GitHub, spending and trading to the functions that do
 * the work. Work that may block goes through answer_blocking, which takes the reply out of the
 * call; the worker then sends the real answer, and the null its handler returns says nothing about
 * the outcome. The other handlers answer with their return value. Queued work holds bare pointers
 * to the shared events and status, which must outlive it.
 */
#include "services/connect_commands.hpp"

#include <memory>

#include "core/command_args.hpp"
#include "core/core_services.hpp"
#include "core/runtime.hpp"
#include "services/connect.hpp"
#include "services/github.hpp"
#include "services/provider_usage.hpp"
#include "services/spend.hpp"
#include "services/trading.hpp"

namespace velmoth {

namespace {

// Runs `work` on the blocking pool (it may wait on connections_lock) and answers from there.
template <class Work>
void answer_blocking(Call& call, Work work) {
  // The reply is taken before the work is queued, and the shared pointer keeps it alive until the
  // work has answered.
  spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply()),
                  work = std::move(work)]() mutable { reply->answer_outcome(work()); });
}

Outcome null_or_error(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return Answer(Json(nullptr));
}

}  // namespace

void install_connect_commands(CommandHandlers& h) {
  h.connect_set = [](Call& call, ConnectSetArgs& a) -> Outcome {
    // The id and switch are copied, because the work can run after the handler has returned and
    // its arguments are gone.
    answer_blocking(call, [id = a.id, on = a.on, events = &call.services().events] {
      return null_or_error(connect_set(id, on, events));
    });
    return Answer(Json(nullptr));
  };
  h.connect_key = [](Call& call, ConnectKeyArgs& a) -> Outcome {
    answer_blocking(call, [id = a.id, key = a.key, events = &call.services().events] {
      return null_or_error(connect_key(id, key, events));
    });
    return Answer(Json(nullptr));
  };
  h.connect_reset_keys = [](Call& call, ConnectResetKeysArgs&) -> Outcome {
    answer_blocking(call,
                    [events = &call.services().events] { return null_or_error(connect_reset_keys(events)); });
    return Answer(Json(nullptr));
  };
  // Answers null whether or not a page was opened.
  h.connect_key_page = [](Call&, ConnectKeyPageArgs& a) -> Outcome {
    connect_key_page(a.id);
    return Answer(Json(nullptr));
  };
  h.connect_list = [](Call& call, ConnectListArgs&) -> Outcome {
    // The return type is spelled out because the two returns have different types.
    answer_blocking(call, []() -> Outcome {
      auto list = connect_list();
      if (!list) return std::unexpected(list.error());
      return Answer(std::move(*list));
    });
    return Answer(Json(nullptr));
  };
  h.ai_usage_more = [](Call& call, AiUsageMoreArgs&) -> Outcome {
    answer_blocking(call, []() -> Outcome {
      Json out = Json::array();
      for (const auto& card : more_usage()) out.push_back(usage_card_value(card));
      return Answer(std::move(out));
    });
    return Answer(Json(nullptr));
  };
  h.gh_inbox = [](Call& call, GhInboxArgs&) -> Outcome {
    answer_blocking(call, []() -> Outcome { return Answer(gh_inbox()); });
    return Answer(Json(nullptr));
  };
  h.gh_actions = [](Call& call, GhActionsArgs& a) -> Outcome {
    // Parsed before the reply is taken, so a bad list is answered by the handler itself and no
    // work is queued.
    auto prev = read_runs(a.prev);
    if (!prev) return std::unexpected(invalid_args_text("prev", "gh_actions", "expected a list of runs"));
    answer_blocking(call, [prev = std::move(*prev)]() -> Outcome { return Answer(gh_actions(prev)); });
    return Answer(Json(nullptr));
  };
  h.spend_retry = [](Call& call, SpendRetryArgs& a) -> Outcome {
    // The null does not tell how the retry went.
    spend_retry(a.id, &call.services().events);
    return Answer(Json(nullptr));
  };
  h.spend_budget = [](Call& call, SpendBudgetArgs& a) -> Outcome {
    // Here the returned value is the real outcome, error text included.
    return null_or_error(spend_budget(a.id, a.usd, &call.services().events));
  };
  h.trading_state = [](Call& call, TradingStateArgs&) -> Outcome {
    answer_blocking(call, [status = &call.services().status]() -> Outcome {
      return Answer(portfolio_json(trading_state(status)));
    });
    return Answer(Json(nullptr));
  };
  h.ai_status = [](Call& call, AiStatusArgs& a) -> Outcome {
    Json out = Json::array();
    // The call also replaces the "ai:" notices in the shared status list; the answer holds just
    // the new ones.
    for (const auto& notice : ai_status(a.items, call.services().status)) out.push_back(notice_json(notice));
    return Answer(std::move(out));
  };
}

}  // namespace velmoth
