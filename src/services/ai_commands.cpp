/*
 * Fills in the handlers for the AI settings, usage cards and model list. Settings are answered on
 * the spot, while the usage cards and the model list are gathered in blocking jobs that take the
 * reply handle along and answer through it when done.
 */
#include "services/ai_commands.hpp"

#include <memory>

#include "core/runtime.hpp"
#include "services/ai_settings.hpp"
#include "services/claude_usage.hpp"
#include "services/codex_usage.hpp"
#include "services/connect_commands.hpp"
#include "services/local_usage.hpp"

namespace velmoth {
namespace {

// The Codex card; work that fails without one still leaves a card named for the service.
UsageCard codex_card() {
  try {
    return codex_usage();
  } catch (...) {
    UsageCard card;
    card.service = "Codex";
    return card;
  }
}

Json cards_value(const std::vector<UsageCard>& cards) {
  Json out = Json::array();
  for (const auto& c : cards) out.push_back(usage_card_value(c));
  return out;
}

}  // namespace

void install_ai_commands(CommandHandlers& h) {
  // The connect commands go into the same handler table, so one install call covers both groups.
  install_connect_commands(h);
  h.ai_settings = [](Call&, AiSettingsArgs&) -> Outcome {
    const AiSettings s = read_ai_settings_file();
    return Answer(json_object_of({{"claude", s.claude}, {"codex", s.codex}}));
  };
  h.set_ai_settings = [](Call&, SetAiSettingsArgs& a) -> Outcome {
    if (auto done = set_ai_setting(a.key, a.on); !done) return std::unexpected(std::move(done.error()));
    return Answer(Json(nullptr));
  };
  h.ai_usage = [](Call& call, AiUsageArgs&) -> Outcome {
    // The reply is taken while the closure is built, before the job starts, so the job does not
    // touch the call, which may be gone by then. The shared pointer keeps the closure copyable.
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply())] {
      const AiSettings s = read_ai_settings_file();
      std::vector<UsageCard> cards;
      // A service switched off gets no card; with both off the answer is an empty array. Claude
      // comes before Codex.
      if (s.claude) cards.push_back(claude_plan_usage());
      if (s.codex) cards.push_back(codex_card());
      reply->answer_json(cards_value(cards));
    });
    // The cards reach the caller through the reply taken above, not through this null.
    return Answer(Json(nullptr));
  };
  // Asks within the handler itself, with no job, and does not look at the Claude setting.
  h.term_usage = [](Call&, TermUsageArgs&) -> Outcome {
    return Answer(usage_card_value(claude_plan_usage()));
  };
  h.ai_models = [](Call& call, AiModelsArgs& a) -> Outcome {
    // The two arguments are captured by value because the job can outlive the handler's argument
    // object.
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply()), claude = a.claude,
                    codex = a.codex] { reply->answer_json(ai_models_answer(claude, codex)); });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
