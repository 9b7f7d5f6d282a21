// What the last reading of each provider found (gemini, deepseek, xai), kept for the connection
// list, and the generation that keeps a reading begun before a key change from writing over the
// cleared entry. Process-wide, behind one lock; not saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

struct ProviderStatus {
  std::string state;  // "connected", "pending" or "error"
  std::string text;   // for "pending" and "error"
  bool operator==(const ProviderStatus&) const = default;
};

// A copy of the id's status; none when it has not been read since start or since its key changed.
std::optional<ProviderStatus> provider_status(std::string_view id);
// The counter a reading takes at its start.
std::uint64_t provider_usage_generation();
// Stores `status` for `id` when the counter still is `generation`; false when it moved on.
bool store_provider_status(std::uint64_t generation, std::string_view id, ProviderStatus status);
// For xai, deepseek and gemini: raises the counter and forgets the id's status. Other ids: nothing.
void ai_key_changed(std::string_view id);

}  // namespace velmoth

#include <vector>

#include "services/service_readers.hpp"
#include "services/usage_card.hpp"

namespace velmoth {

// The hosts the readers ask.
inline constexpr std::string_view kDeepseekApi = "https://api.deepseek.com";
inline constexpr std::string_view kXaiManagementApi = "https://management-api.x.ai";
inline constexpr std::string_view kCodeAssistApi = "https://cloudcode-pa.googleapis.com/v1internal";

// The cards of the switched-on services, in order: Copilot, Gemini, DeepSeek, xAI, Anthropic API,
// OpenAI API. Each failure is its card's note; the requests run one after another. Stores each
// provider's state for the connection list unless a key changed meanwhile.
std::vector<UsageCard> more_usage();

}  // namespace velmoth
