// The control endpoint's view of the clipboard and of drags out of the program.
#include "platform/standin/desk/clipboard_remote.hpp"

#include "base/text.hpp"
#include "platform/clipboard.hpp"
#include "platform/standin/clipboard_control.hpp"
#include "platform/standin/drag_drop_control.hpp"

namespace velmoth::platform::desk::clipboard_remote {
namespace {

Json failure(std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; }

Json drag_json(const standin::DragSeen& d) {
  return Json{{"source", d.source}, {"paths", d.paths}, {"allowed", d.allowed}};
}

}  // namespace

Json remote_action(const std::string& action, const Json& request) {
  if (action == "clipboard") {
    const auto seen = standin::clipboard_contents();
    Json formats = Json::array();
    for (const auto& f : seen.formats) {
      Json row{
          {"format", f.format}, {"name", f.name}, {"bytes", f.bytes.size()}, {"synthesised", f.synthesised}};
      if (f.format == CF_HDROP)
        if (auto paths = drag_query_files(f.bytes)) row["paths"] = *paths;
      if (f.format == CF_TEXT) {
        const std::string text(f.bytes.begin(), f.bytes.end());
        row["text"] = to_valid_utf8(text.substr(0, text.find('\0')));
      }
      formats.push_back(std::move(row));
    }
    return Json{{"ok", true},
                {"sequence", seen.sequence},
                {"owner", seen.owner},
                {"program", seen.program},
                {"formats", std::move(formats)}};
  }
  if (action == "clipboard_hold") {
    const auto ms = request.find("ms");
    if (ms == request.end() || !ms->is_number_unsigned() || ms->get<std::uint64_t>() > 3'600'000)
      return failure("ms is not a number of milliseconds up to an hour");
    standin::hold_clipboard_open(std::chrono::milliseconds(ms->get<std::uint64_t>()));
    return Json{{"ok", true}};
  }
  if (action == "drag") {
    Json answer{{"ok", true}, {"drag", nullptr}};
    if (auto d = standin::waiting_drag()) answer["drag"] = drag_json(*d);
    return answer;
  }
  if (action == "drag_answer") {
    const auto effect = request.find("effect");
    if (effect == request.end() || !effect->is_number_unsigned() ||
        effect->get<std::uint64_t>() > 0xFFFFFFFFu)
      return failure("effect is not a DROPEFFECT number (0 cancels)");
    standin::DragAnswer answer;
    answer.effect = effect->get<std::uint32_t>();
    if (const auto target = request.find("target"); target != request.end()) {
      if (!target->is_string()) return failure("target is not text");
      answer.target = target->get<std::string>();
    }
    if (!standin::answer_drag(std::move(answer))) return failure("no drag is waiting");
    return Json{{"ok", true}};
  }
  return failure("action " + action + " is not known");
}

}  // namespace velmoth::platform::desk::clipboard_remote
