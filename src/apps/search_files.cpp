/*
 * Turns typed text into a query of the Windows Search index and the rows into JSON hits. The
 * command takes a new generation and builds the query text, then leaves the blocking COM calls to
 * a spawned task that holds the reply. The generation counter is shared between the command and
 * running tasks: a task compares its own number with the current one before reading a row and
 * again before answering, which is how an overtaken search gives up.
 */
#include "apps/search_files.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/core_services.hpp"
#include "core/runtime.hpp"
#include "platform/env.hpp"
#include "platform/search_index.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kMaxWordChars = 64;
// A slot is 16 bytes of header, with the status at 0 and the length at 8, then 2048 bytes of
// value: 2064 together, and 6192 for a row of three. The binding offsets in search_index_query and
// the reads in column_text must both follow this layout.
constexpr std::size_t kSlotSize = 2064;
constexpr std::size_t kValueSize = 2048;
constexpr std::size_t kRowSize = 3 * kSlotSize;
constexpr std::size_t kMaxColumnUnits = 1024;

std::atomic<std::uint64_t> g_generation{0};
std::atomic<bool> g_failure_logged{false};

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// A double quote would close the phrase that search_query_text puts round the word. The single
// quote is not dropped, since names contain it; clean_search_word doubles it.
bool is_dropped(char32_t c) {
  return is_control(c) || c == U'"' || c == U'%' || c == U'*' || c == U'?' || c == U'[' || c == U']';
}

// The text of a column slot: present only with the status DBSTATUS_S_OK.
std::optional<std::string> column_text(const std::array<std::uint8_t, kRowSize>& row, std::size_t k) {
  const std::uint8_t* slot = row.data() + k * kSlotSize;
  std::uint32_t status = 0;
  std::uint64_t length = 0;
  std::memcpy(&status, slot, sizeof status);
  std::memcpy(&length, slot + 8, sizeof length);
  if (status != platform::kDBSTATUS_S_OK) return std::nullopt;
  // The length is in bytes, so 18 means 9 UTF-16 units. The cap of 1024 units is the 2048 bytes of
  // value space and keeps the copy inside the slot.
  const std::size_t units = static_cast<std::size_t>(std::min<std::uint64_t>(length / 2, kMaxColumnUnits));
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), slot + 16, units * 2);
  return from_utf16_lossy(text);
}

// The last component of the parent of a Windows path; empty for an item at a root.
std::string containing_folder(std::string_view path) {
  auto is_sep = [](char c) { return c == '\\' || c == '/'; };
  while (!path.empty() && is_sep(path.back())) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) return "";
  std::string_view parent = path.substr(0, cut);
  while (!parent.empty() && is_sep(parent.back())) parent.remove_suffix(1);
  const std::size_t start = parent.find_last_of("\\/");
  const std::string_view last = start == std::string_view::npos ? parent : parent.substr(start + 1);
  // C:\Docs\Work\a.txt gives Work. For C:\a.txt the parent is C:, whose colon marks a drive and
  // not a folder, so the result is empty.
  if (last.empty() || last.back() == ':') return "";
  return std::string(last);
}

}  // namespace

std::optional<std::string> clean_search_word(std::string_view word) {
  std::u32string kept;
  for (char32_t c : to_utf32(word)) {
    if (is_dropped(c)) continue;
    kept.push_back(c);
    // The limit counts kept characters before quotes are doubled, so the returned text can be
    // longer than 64.
    if (kept.size() == kMaxWordChars) break;
  }
  const bool usable = std::ranges::any_of(kept, [](char32_t c) {
    return (c < 0x80 && ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))) ||
           is_alphanumeric(c);
  });
  if (!usable) return std::nullopt;
  // Doubling comes after the cut, which therefore cannot split a pair of quotes and leave a single
  // one to end the SQL literal.
  return replace_text(from_utf32(kept), '\'', "''");
}

std::vector<std::string> search_words(std::string_view q) {
  std::vector<std::string> out;
  std::u32string word;
  auto flush = [&] {
    // The limit counts cleaned words that were usable: in "-- a b c d e" the dashes take no place
    // and a, b, c and d are kept.
    if (word.empty() || out.size() == kMaxSearchWords) return word.clear();
    if (auto w = clean_search_word(from_utf32(word))) out.push_back(std::move(*w));
    word.clear();
  };
  for (char32_t c : to_utf32(q)) {
    if (is_white_space(c))
      flush();
    else
      word.push_back(c);
  }
  // The last word has no white space after it to trigger the flush.
  flush();
  return out;
}

std::string search_query_text(const std::vector<std::string>& words, std::string_view user_profile) {
  // C:\Users\me becomes file:C:/Users/me. Quotes in the folder name are doubled because the scope
  // also stands in a SQL literal.
  const std::string scope =
      replace_text(fmt::format("file:{}", replace_text(user_profile, '\\', "/")), '\'', "''");
  std::string conditions;
  for (const std::string& w : words) {
    if (!conditions.empty()) conditions += " AND ";
    // The word report gives '"report*"', a prefix match. Words are inserted as they are, so they
    // must come from clean_search_word, and the list must not be empty or the AND before ORDER BY
    // would have no condition.
    conditions += fmt::format("CONTAINS(System.FileName, '\"{}*\"')", w);
  }
  return fmt::format(
      "SELECT TOP {} System.ItemPathDisplay, System.FileName, System.ItemType FROM SystemIndex WHERE "
      "SCOPE='{}' AND {} ORDER BY System.DateModified DESC",
      kMaxSearchHits, scope, conditions);
}

Json search_hit_json(const SearchHit& hit) {
  Json j = Json::object();
  j["name"] = hit.name;
  j["path"] = hit.path;
  j["dir"] = hit.dir;
  j["isDir"] = hit.is_dir;
  return j;
}

std::optional<SearchHit> make_search_hit(std::string path, std::string name, std::string_view type) {
  if (path.empty() || name.empty()) return std::nullopt;
  SearchHit hit;
  // Taken first, because the next line moves path away.
  hit.dir = containing_folder(path);
  hit.path = std::move(path);
  hit.name = std::move(name);
  hit.is_dir = equals_ignoring_ascii_case(type, "directory");
  return hit;
}

std::expected<std::vector<SearchHit>, platform::HResult> search_index_query(const std::string& query,
                                                                            std::uint64_t generation) {
  using namespace platform;
  (void)co_initialize_ex(kCOINIT_MULTITHREADED);
  auto source = create_db_data_source(u"Search.CollatorDSO");
  if (!source) return std::unexpected(source.error());
  if (!*source) return std::unexpected(HResult{0});
  // The data source has to be initialized before it can create a session.
  if (HResult hr = (*source)->initialize(); !succeeded(hr)) return std::unexpected(hr);
  auto session = (*source)->create_session();
  if (!session) return std::unexpected(session.error());
  if (!*session) return std::unexpected(HResult{0});
  auto command = (*session)->create_command();
  if (!command) return std::unexpected(command.error());
  if (!*command) return std::unexpected(HResult{0});
  if (HResult hr = (*command)->set_command_text(to_utf16(query)); !succeeded(hr)) return std::unexpected(hr);
  auto rowset = (*command)->execute();
  if (!rowset) return std::unexpected(rowset.error());
  if (!*rowset) return std::unexpected(HResult{0});
  DbRowset& rows = **rowset;

  std::array<DbBinding, 3> bindings{};
  for (std::size_t k = 0; k < bindings.size(); ++k) {
    DbBinding& b = bindings[k];
    // OLE DB columns count from 1 in the order of the SELECT: path, name, type. Slot k holds
    // column k + 1.
    b.ordinal = k + 1;
    b.status_offset = kSlotSize * k;
    b.length_offset = kSlotSize * k + 8;
    b.value_offset = kSlotSize * k + 16;
    b.parts = kDBPART_VALUE | kDBPART_LENGTH | kDBPART_STATUS;
    b.mem_owner = kDBMEMOWNER_CLIENTOWNED;
    b.max_length = kValueSize;
    b.type = kDBTYPE_WSTR;
  }
  auto accessor = rows.create_accessor(kDBACCESSOR_ROWDATA, bindings, kRowSize);
  if (!accessor) return std::unexpected(accessor.error());

  std::vector<SearchHit> hits;
  std::array<std::uint8_t, kRowSize> buffer{};
  while (hits.size() < kMaxSearchHits) {
    if (current_search_generation() != generation) break;
    auto next = rows.get_next_rows(1);
    // A failed fetch ends the loop like the end of the rows, and the hits read so far are still
    // answered.
    if (!next || next->empty()) break;
    const Hrow row = next->front();
    // Keeps the previous row's text from showing through. DBSTATUS_S_OK is 0, so a slot left
    // unwritten reads as an empty text, and make_search_hit refuses an empty path or name.
    buffer.fill(0);
    const HResult got = rows.get_data(row, *accessor, buffer);
    (void)rows.release_rows(std::span<const Hrow>(&row, 1));
    if (!succeeded(got)) continue;
    auto path = column_text(buffer, 0);
    auto name = column_text(buffer, 1);
    if (!path || !name) continue;
    if (auto hit = make_search_hit(std::move(*path), std::move(*name), column_text(buffer, 2).value_or("")))
      hits.push_back(std::move(*hit));
  }
  (void)rows.release_accessor(*accessor);
  return hits;
}

std::uint64_t current_search_generation() { return g_generation.load(); }
// fetch_add answers the old value, so one is added to get the new generation; the first search
// gets 1.
std::uint64_t next_search_generation() { return g_generation.fetch_add(1) + 1; }

void install_search_commands(CommandHandlers& h) {
  h.search_files = [](Call& call, SearchFilesArgs& a) -> Outcome {
    // Taken before the words are checked, so emptying the search field also stops a search still
    // running.
    const std::uint64_t generation = next_search_generation();
    auto profile = platform::get_env("USERPROFILE");
    if (profile && !is_valid_utf8(*profile)) profile.reset();
    const auto words = search_words(a.q);
    if (words.empty()) return Answer(Json::array());

    // A query task that fails or never runs answers [] without touching the notice.
    struct Held {
      ReplyHandle reply;
      ~Held() {
        if (reply.pending()) reply.answer_json(Json::array());
      }
    };
    // The task shares ownership, so if it is dropped without running, the last owner's destructor
    // sends the answer.
    auto held = std::make_shared<Held>();
    held->reply = call.take_reply();
    StatusList* status = &call.services().status;
    spawn_blocking([held, status, generation, query = search_query_text(words, profile.value_or(""))] {
      auto hits = search_index_query(query, generation);
      if (!hits) {
        status->raise("search", "");
        // exchange answers the previous value, so just the first failure sees false and logs.
        if (!g_failure_logged.exchange(true))
          log_line(fmt::format("search: Windows Search index not available ({:#x}), no file results",
                               static_cast<std::uint32_t>(hits.error())));
        held->reply.answer_json(Json::array());
        return;
      }
      // A superseded search may have stopped partway, so its hits are discarded and the notice
      // stays as it is.
      if (current_search_generation() != generation) {
        held->reply.answer_json(Json::array());
        return;
      }
      status->clear("search");
      Json out = Json::array();
      for (const SearchHit& hit : *hits) out.push_back(search_hit_json(hit));
      held->reply.answer_json(std::move(out));
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
