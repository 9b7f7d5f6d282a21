#include "services/usage_card.hpp"

#include <cmath>

namespace velmoth {
namespace {

Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

bool limits_eq(const std::vector<UsageLimit>& a, const std::vector<UsageLimit>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].label != b[i].label || !(a[i].percent == b[i].percent) || a[i].resets != b[i].resets)
      return false;
  return true;
}

bool spend_eq(const std::optional<UsageSpend>& a, const std::optional<UsageSpend>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (!(a->amount == b->amount) || a->month != b->month) return false;
  if (a->budget.has_value() != b->budget.has_value()) return false;
  return !a->budget || *a->budget == *b->budget;
}

}  // namespace

Json usage_card_value(const UsageCard& card) {
  Json limits = Json::array();
  for (const auto& l : card.limits)
    limits.push_back(
        json_object_of({{"label", l.label}, {"percent", number_or_null(l.percent)}, {"resets", l.resets}}));
  std::vector<std::pair<std::string, Json>> m;
  m.reserve(9);
  m.emplace_back("service", card.service);
  m.emplace_back("limits", std::move(limits));
  m.emplace_back("note", card.note);
  m.emplace_back("value", card.value);
  if (card.as_of) m.emplace_back("as_of", *card.as_of);
  m.emplace_back("stale", card.stale);
  if (card.cost_usd) m.emplace_back("cost_usd", number_or_null(*card.cost_usd));
  if (card.source) m.emplace_back("source", *card.source);
  if (card.spend) {
    const auto& s = *card.spend;
    m.emplace_back("spend", json_object_of({{"amount", number_or_null(s.amount)},
                                            {"budget", s.budget ? number_or_null(*s.budget) : Json(nullptr)},
                                            {"month", s.month}}));
  }
  return json_object_of(std::move(m));
}

std::string usage_card_json(const UsageCard& card) { return dump_json(usage_card_value(card)); }

std::string usage_cards_json(std::vector<UsageCard> cards) {
  std::string out = "[";
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i) out += ',';
    out += usage_card_json(cards[i]);
  }
  return out + "]";
}

bool usage_card_eq(const UsageCard& a, const UsageCard& b) {
  const bool cost_eq =
      a.cost_usd.has_value() == b.cost_usd.has_value() && (!a.cost_usd || *a.cost_usd == *b.cost_usd);
  return a.service == b.service && limits_eq(a.limits, b.limits) && a.note == b.note && a.value == b.value &&
         a.as_of == b.as_of && a.stale == b.stale && a.note_final == b.note_final && cost_eq &&
         a.source == b.source && spend_eq(a.spend, b.spend);
}

}  // namespace velmoth
