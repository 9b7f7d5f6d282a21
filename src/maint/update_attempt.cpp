/*
 * Takes one line after the other off the front of the text, so a short or empty text simply leaves
 * the remaining fields empty.
 */
#include "maint/update_attempt.hpp"

namespace velmoth {

UpdateAttempt read_update_attempt(std::string_view text) {
  const auto line = [&text] {
    const auto lf = text.find('\n');
    std::string_view one = text.substr(0, lf);
    if (lf != std::string_view::npos && one.ends_with('\r')) one.remove_suffix(1);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    return std::string(one);
  };
  UpdateAttempt attempt;
  attempt.version = line();
  attempt.marker = line();
  return attempt;
}

}  // namespace velmoth
