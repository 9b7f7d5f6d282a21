#include "services/provider_usage.hpp"

#include <map>
#include <mutex>

namespace velmoth {

namespace {

struct Cache {
  std::mutex mutex;
  std::map<std::string, ProviderStatus, std::less<>> entries;
  std::uint64_t generation = 0;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::optional<ProviderStatus> provider_status(std::string_view id) {
  std::lock_guard lock(cache().mutex);
  const auto found = cache().entries.find(id);
  if (found == cache().entries.end()) return std::nullopt;
  return found->second;
}

std::uint64_t provider_usage_generation() {
  std::lock_guard lock(cache().mutex);
  return cache().generation;
}

bool store_provider_status(std::uint64_t generation, std::string_view id, ProviderStatus status) {
  std::lock_guard lock(cache().mutex);
  if (cache().generation != generation) return false;
  cache().entries[std::string(id)] = std::move(status);
  return true;
}

void ai_key_changed(std::string_view id) {
  if (id != "xai" && id != "deepseek" && id != "gemini") return;
  std::lock_guard lock(cache().mutex);
  ++cache().generation;
  cache().entries.erase(std::string(id));
}

}  // namespace velmoth
