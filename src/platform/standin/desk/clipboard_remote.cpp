// The control endpoint's view of the clipboard and of drags out of the program.
#include "platform/standin/desk/clipboard_remote.hpp"

#include <cstring>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "platform/clipboard.hpp"
#include "platform/standin/clipboard_control.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/drag_drop_control.hpp"

namespace velmoth::platform::desk::clipboard_remote {
namespace {

Json failure(std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; }

Json drag_json(const standin::DragSeen& d) {
  return Json{{"source", d.source}, {"paths", d.paths}, {"allowed", d.allowed}};
}

// The standard formats a copy may name; any other name is registered.
std::optional<std::uint32_t> format_number(const std::string& name) {
  if (name == "CF_DIB") return kCF_DIB;
  if (name == "CF_UNICODETEXT") return kCF_UNICODETEXT;
  if (name == "CF_HDROP") return kCF_HDROP;
  if (name == "CF_TEXT") return kCF_TEXT;
  if (name == "CF_DIBV5") return 17;
  // Comes after the known names, so a CF_ name not listed above is refused rather than registered
  // as a private format under that name.
  if (name.empty() || name.starts_with("CF_")) return std::nullopt;
  return register_clipboard_format(name);
}

// A window of the program `exe` (started when it does not run) puts the formats on the
// clipboard, as its own copy.
Json copy_as(const std::string& exe,
             std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> formats) {
  // The clipboard needs an owner window, so each copy opens a hidden one; that also starts the
  // program when it is not running. The sequence number is read after the copy, so the answer
  // reflects it.
  control::FakeWindow w;
  w.exe = exe;
  w.visible = false;
  standin::set_clipboard_from_window(control::open_window(w), exe, formats);
  return Json{{"ok", true}, {"sequence", get_clipboard_sequence_number()}};
}

// A missing or non-text exe falls back to the default instead of failing the request.
std::string exe_of(const Json& request) {
  const auto e = request.find("exe");
  return e != request.end() && e->is_string() ? e->get<std::string>() : "C:\\Windows\\System32\\notepad.exe";
}

}  // namespace

// Each branch checks its input before it acts, so a refused request leaves the clipboard and a
// waiting drag as they were. Errors come back as ok false with a text.
Json remote_action(const std::string& action, const Json& request) {
  if (action == "clipboard") {
    const auto seen = standin::clipboard_contents();
    Json formats = Json::array();
    for (const auto& f : seen.formats) {
      Json row{
          {"format", f.format}, {"name", f.name}, {"bytes", f.bytes.size()}, {"synthesised", f.synthesised}};
      // The row gets paths only when the bytes parse as a file list; otherwise it still shows the
      // format and its size.
      if (f.format == kCF_HDROP)
        if (auto paths = drag_query_files(f.bytes)) row["paths"] = *paths;
      if (f.format == kCF_TEXT) {
        const std::string text(f.bytes.begin(), f.bytes.end());
        // The text ends at the first NUL, or runs to the end when there is none, since find then
        // gives npos. CF_TEXT bytes need not be UTF-8, but JSON text must be.
        row["text"] = to_valid_utf8(text.substr(0, text.find('\0')));
      }
      if (f.format == kCF_UNICODETEXT) {
        // Halving drops an odd last byte: 5 bytes give 2 units. The bytes are copied because a
        // byte buffer need not be aligned for char16_t.
        std::u16string units(f.bytes.size() / 2, u'\0');
        std::memcpy(units.data(), f.bytes.data(), units.size() * 2);
        row["text"] = from_utf16_lossy(std::u16string_view(units).substr(0, units.find(u'\0')));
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
    // The unsigned test turns away negative numbers, fractions and text. The limit is 60 × 60 ×
    // 1000 ms, itself allowed.
    if (ms == request.end() || !ms->is_number_unsigned() || ms->get<std::uint64_t>() > 3'600'000)
      return failure("ms is not a number of milliseconds up to an hour");
    standin::hold_clipboard_open(std::chrono::milliseconds(ms->get<std::uint64_t>()));
    return Json{{"ok", true}};
  }
  if (action == "copy_text") {
    const auto text = request.find("text");
    if (text == request.end() || !text->is_string()) return failure("text is not text");
    // Low byte first, then a two-byte NUL that ends the text: "A" becomes 41 00 00 00.
    std::vector<std::uint8_t> bytes;
    for (const char16_t u : to_utf16(text->get<std::string>())) {
      bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return copy_as(exe_of(request), {{kCF_UNICODETEXT, std::move(bytes)}});
  }
  if (action == "copy_formats") {
    const auto formats = request.find("formats");
    if (formats == request.end() || !formats->is_object())
      return failure("formats is not an object of format names and base64 bytes");
    // Gathered in full before the copy, so one bad entry leaves the clipboard alone, though names
    // ahead of it may already be registered. An empty object passes and copies no formats.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> list;
    for (const auto& [name, value] : formats->items()) {
      const auto number = format_number(name);
      if (!number) return failure("format " + name + " is not known");
      if (!value.is_string()) return failure("format " + name + " is not base64 text");
      auto bytes = base64_decode(value.get<std::string>());
      if (!bytes) return failure("format " + name + " is not base64 text");
      list.emplace_back(*number, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }
    return copy_as(exe_of(request), std::move(list));
  }
  if (action == "drag") {
    // No waiting drag is a normal answer with a null drag, so a caller can poll until one appears.
    Json answer{{"ok", true}, {"drag", nullptr}};
    if (auto d = standin::waiting_drag()) answer["drag"] = drag_json(*d);
    return answer;
  }
  if (action == "drag_answer") {
    const auto effect = request.find("effect");
    // The range check protects the narrowing below: 0x100000000 would otherwise turn into 0, which
    // cancels the drag.
    if (effect == request.end() || !effect->is_number_unsigned() ||
        effect->get<std::uint64_t>() > 0xFFFFFFFFu)
      return failure("effect is not a DROPEFFECT number (0 cancels)");
    standin::DragAnswer answer;
    answer.effect = effect->get<std::uint32_t>();
    if (const auto target = request.find("target"); target != request.end()) {
      if (!target->is_string()) return failure("target is not text");
      answer.target = target->get<std::string>();
    }
    // Tried last, so a malformed request does not use up the drag.
    if (!standin::answer_drag(std::move(answer))) return failure("no drag is waiting");
    return Json{{"ok", true}};
  }
  return failure("action " + action + " is not known");
}

}  // namespace velmoth::platform::desk::clipboard_remote
