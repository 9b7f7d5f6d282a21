/*
 * Quotes text for scripts by way of the JSON string writer.
 */
#include "base/js_string.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

namespace velmoth {

std::string js_string(std::string_view text) { return dump_json(Json(to_valid_utf8(text))); }

}  // namespace velmoth
