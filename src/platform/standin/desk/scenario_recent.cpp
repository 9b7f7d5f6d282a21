/*
 * Reads the "recent" section into a ScenarioRecent, then applies it to the desk and the disk.
 * Reading goes through small helpers that return the first problem as text, or nothing when all is
 * well, so a problem deep in a list reaches the caller with its position. Applying is a separate
 * step that reports no failures. It sets the document lists through the control functions and
 * creates files only where none exists, so applying the same scenario again leaves earlier files
 * as they are.
 */
#include "platform/standin/desk/scenario_recent.hpp"

#include <chrono>
#include <filesystem>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/standin/desk/document_lists_control.hpp"
#include "platform/standin/desk/jump_list_control.hpp"
#include "platform/standin/desk/scenario_apps.hpp"

namespace velmoth::platform::desk {
namespace {

using Json = nlohmann::ordered_json;

// The limit for one list, whether of objects or of texts. A list of 1,000 passes; one of 1,001 is
// refused with the same "is not a list" message as a wrong type.
constexpr std::size_t kMaxEntries = 1'000;

// Reads a required member. `at` is the position put before the name, giving for instance
// "recent.links[0].name is missing"; `out` changes only on success.
std::optional<std::string> text(const Json& obj, const char* name, std::string& out, const std::string& at) {
  const auto it = obj.find(name);
  if (it == obj.end()) return at + "." + name + " is missing";
  if (!it->is_string()) return at + "." + name + " is not text";
  out = it->get<std::string>();
  return std::nullopt;
}

// Unlike text(), a missing member is no problem and leaves `out` as it was. When an element is not
// text, those before it have already been appended.
std::optional<std::string> texts(const Json& obj, const char* name, std::vector<std::string>& out,
                                 const std::string& at) {
  const auto it = obj.find(name);
  if (it == obj.end()) return std::nullopt;
  if (!it->is_array() || it->size() > kMaxEntries) return at + "." + name + " is not a list";
  for (const auto& v : *it) {
    if (!v.is_string()) return at + "." + name + " holds something other than text";
    out.push_back(v.get<std::string>());
  }
  return std::nullopt;
}

// The list `name` of `section`, each element an object read by `each`.
template <class Each>
std::optional<std::string> objects(const Json& section, const char* name, Each each) {
  const auto it = section.find(name);
  if (it == section.end()) return std::nullopt;
  const std::string at = std::string("recent.") + name;
  if (!it->is_array() || it->size() > kMaxEntries) return at + " is not a list";
  for (std::size_t i = 0; i < it->size(); ++i) {
    const std::string where = at + "[" + std::to_string(i) + "]";
    if (!(*it)[i].is_object()) return where + " is not an object";
    // The first problem ends the walk; what `each` stored for earlier elements stays stored.
    if (auto problem = each((*it)[i], where)) return problem;
  }
  return std::nullopt;
}

// Without APPDATA there is no base folder for this path, so write_links() checks the variable
// before calling.
std::string recent_folder() {
  return join_path(get_env("APPDATA").value_or(""), "Microsoft\\Windows\\Recent");
}

void write_links(const std::vector<ScenarioRecent::Link>& links) {
  if (links.empty() || get_env("APPDATA").value_or("").empty()) return;
  // Taken once, so that the gaps between the links' times are exact however long the writing
  // takes.
  const auto now = std::filesystem::file_time_type::clock::now();
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::string path = join_path(recent_folder(), links[i].name);
    // False also means a file was there already; skipping it keeps that file's own time.
    if (!lay_out_shortcut(path, links[i].target)) continue;
    std::error_code ec;
    // Link 0 gets `now`, link 3 three minutes earlier. The index counts skipped links too, so the
    // order of the list holds. An error here is ignored and the link keeps the time it was
    // written.
    std::filesystem::last_write_time(to_host_path(path), now - std::chrono::minutes(i), ec);
  }
}

}  // namespace

// A scenario without the section is valid and leaves `out` untouched. After a problem `out` may be
// partly filled, so it should not be applied.
std::optional<std::string> read_scenario_recent(const Json& j, ScenarioRecent& out) {
  const auto it = j.find("recent");
  if (it == j.end()) return std::nullopt;
  if (!it->is_object()) return "recent is not an object";
  const Json& section = *it;
  if (auto p = objects(section, "links", [&out](const Json& e, const std::string& at) {
        ScenarioRecent::Link link;
        if (auto p = text(e, "name", link.name, at)) return p;
        if (auto p = text(e, "target", link.target, at)) return p;
        out.links.push_back(std::move(link));
        return std::optional<std::string>();
      }))
    return p;
  if (auto p = objects(section, "jump_lists", [&out](const Json& e, const std::string& at) {
        ScenarioRecent::JumpList list;
        if (auto p = text(e, "app_id", list.app_id, at)) return p;
        if (const auto v = e.find("version"); v != e.end()) {
          // Checked at 64 bits before narrowing: 4294967295 passes, 4294967296 is refused rather
          // than wrapping to 0. A negative or fractional number is refused as well.
          if (!v->is_number_unsigned() || v->get<std::uint64_t>() > 0xFFFFFFFF)
            return std::optional(at + ".version is not a 32-bit number");
          list.version = v->get<std::uint32_t>();
        }
        if (auto p = texts(e, "pins", list.pins, at)) return p;
        out.jump_lists.push_back(std::move(list));
        return std::optional<std::string>();
      }))
    return p;
  if (auto p = objects(section, "documents", [&out](const Json& e, const std::string& at) {
        ScenarioRecent::Documents docs;
        if (auto p = text(e, "app_id", docs.app_id, at)) return p;
        if (auto p = texts(e, "recent", docs.recent, at)) return p;
        if (auto p = texts(e, "frequent", docs.frequent, at)) return p;
        out.documents.push_back(std::move(docs));
        return std::optional<std::string>();
      }))
    return p;
  return objects(section, "editors", [&out](const Json& e, const std::string& at) {
    ScenarioRecent::Editor editor;
    if (auto p = text(e, "folder", editor.folder, at)) return p;
    const auto storage = e.find("storage");
    // Only the outer type is checked; the contents are kept as given and written out later.
    if (storage == e.end() || !storage->is_object()) return std::optional(at + ".storage is not an object");
    editor.storage = *storage;
    out.editors.push_back(std::move(editor));
    return std::optional<std::string>();
  });
}

void apply_scenario_recent(const ScenarioRecent& recent) {
  // Runs even when the scenario names no documents, and before the loop, which would otherwise
  // have its lists reset.
  control::reset_document_lists();
  for (const auto& docs : recent.documents) {
    // Both lists are set for each app, so one that gives only "recent" gets an empty frequent
    // list.
    for (const bool frequent : {false, true}) {
      std::vector<control::DocumentListEntry> entries;
      for (const auto& path : frequent ? docs.frequent : docs.recent)
        entries.push_back({control::DocumentListEntry::Kind::file, path});
      control::set_document_list(docs.app_id, frequent, std::move(entries));
    }
  }
  write_links(recent.links);
  if (const auto folder = control::jump_list_folder()) {
    for (const auto& list : recent.jump_lists) {
      // The check for an existing file is made here; for links and editors the lay_out functions
      // make it.
      if (path_exists(join_path(*folder, control::jump_list_file_name(list.app_id)))) continue;
      std::vector<control::JumpDestination> entries;
      // The index becomes the pin's position: the first path gets 0, the second 1.
      for (std::size_t i = 0; i < list.pins.size(); ++i)
        entries.push_back({to_utf16(list.pins[i]), static_cast<std::int32_t>(i), {}});
      (void)control::write_jump_list(list.app_id, control::dest_list_bytes(list.version, entries));
    }
  }
  const auto appdata = get_env("APPDATA").value_or("");
  // Only the editors' files still need APPDATA; the document lists and jump lists are done by now.
  if (appdata.empty()) return;
  for (const auto& editor : recent.editors) {
    const std::string path =
        join_path(join_path(appdata, editor.folder), "User\\globalStorage\\storage.json");
    (void)lay_out_machine_file(path, editor.storage.dump(2));
  }
}

}  // namespace velmoth::platform::desk
