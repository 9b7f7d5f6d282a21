// The search index's OLE DB provider over the real folder tree. A command's SQL is parsed as
// the index's own dialect (the part the program uses: SELECT TOP, SCOPE, CONTAINS on a column,
// ORDER BY), and the rows are the items under the scope whose names hold every phrase of the
// full-text conditions, found by walking the folders when the command runs.
#include "platform/search_index.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/paths.hpp"
#include "platform/standin/search_index_control.hpp"

namespace velmoth::platform {
namespace {

namespace fs = std::filesystem;

// Counts each entry the walk steps onto, hidden and non-matching ones too, not just results. When
// it runs out, the walk ends quietly with the rows found so far.
constexpr std::size_t kMaxVisited = 200'000;
// Depth 0 is the scope's direct children, so a folder at depth 32 is still listed but not entered.
constexpr int kMaxDepth = 32;
// Measured in UTF-16 units, before the text is converted to UTF-8.
constexpr std::size_t kMaxCommandText = 64 * 1024;

// --- control state -------------------------------------------------------------------------

struct IndexState {
  // Guards all the other fields. Commands, rowsets and data sources share this one state.
  std::mutex mutex;
  // Signals both ways: a reader announces that it has reached the gate, and a release wakes the
  // readers parked there.
  std::condition_variable cv;
  // Empty while the index runs; otherwise the code that initialize hands back.
  std::optional<HResult> stopped;
  bool held = false;
  std::size_t waiting = 0;
  std::vector<std::string> executed;
};

// Built on first use, which C++ makes thread-safe, and shared by the whole process.
IndexState& state() {
  static IndexState s;
  return s;
}

// --- the dialect ---------------------------------------------------------------------------

enum class Column { path, name, type, modified };

// An unknown column name makes the parser refuse the whole command.
std::optional<Column> column_named(std::string_view name) {
  if (equals_ignoring_ascii_case(name, "System.ItemPathDisplay")) return Column::path;
  if (equals_ignoring_ascii_case(name, "System.FileName")) return Column::name;
  if (equals_ignoring_ascii_case(name, "System.ItemType")) return Column::type;
  if (equals_ignoring_ascii_case(name, "System.DateModified")) return Column::modified;
  return std::nullopt;
}

struct Token {
  enum Kind { word, text, number, punct, end } kind = end;
  std::string value;
};

// Words (letters, digits, '.', '_'), numbers, '...' literals with '' for a quote, and single
// punctuation characters. None for an unterminated literal.
std::optional<std::vector<Token>> tokenize(std::string_view sql) {
  std::vector<Token> out;
  std::size_t i = 0;
  auto word_char = [](char c) {
    // The dot keeps System.FileName a single token. A byte outside this set and outside a literal
    // becomes punctuation.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '\'') {
      std::string value;
      ++i;
      for (;;) {
        if (i >= sql.size()) return std::nullopt;
        if (sql[i] == '\'') {
          // A doubled quote is looked for before the literal is closed: 'it''s' yields it's, while
          // a lone quote ends the text.
          if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            value.push_back('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value.push_back(sql[i++]);
      }
      out.push_back({Token::text, std::move(value)});
    } else if (word_char(c)) {
      std::size_t j = i;
      while (j < sql.size() && word_char(sql[j])) ++j;
      const std::string value(sql.substr(i, j - i));
      // Only an all-digit run is a number: 10 is one, but 1.5 and 10a are words.
      const bool digits = std::ranges::all_of(value, [](char d) { return d >= '0' && d <= '9'; });
      out.push_back({digits ? Token::number : Token::word, value});
      i = j;
    } else {
      out.push_back({Token::punct, std::string(1, c)});
      ++i;
    }
  }
  // The closing token means the list is never empty, so the parser can always look at a current
  // token.
  out.push_back({Token::end, ""});
  return out;
}

// One phrase of a full-text condition: its words, the last one a prefix when it ended with '*'.
struct Phrase {
  // Can be empty, for instance for a lone '*'; holds_phrase then matches nothing.
  std::vector<std::string> words;  // case-folded
  bool prefix = false;
};

// The words of a text as the index breaks them: runs of letters and digits, case-folded.
std::vector<std::string> break_words(std::string_view text) {
  std::vector<std::string> out;
  std::u32string word;
  auto flush = [&] {
    if (!word.empty()) out.push_back(fold_case(from_utf32(word)));
    word.clear();
  };
  for (char32_t c : to_utf32(text)) {
    if (is_alphanumeric(c))
      word.push_back(c);
    else
      flush();
  }
  // The last word has no separator after it, so it must be flushed here.
  flush();
  return out;
}

Phrase phrase_of(std::string_view text) {
  Phrase p;
  std::string_view t = trim_white_space(text);
  // A star counts only at the very end of the trimmed text; elsewhere it merely separates words,
  // as any other punctuation does.
  if (!t.empty() && t.back() == '*') {
    p.prefix = true;
    t.remove_suffix(1);
  }
  p.words = break_words(t);
  return p;
}

// A full-text condition: phrases in double quotes or single words, all required ("AND" between
// them may be written). None for a condition outside this dialect.
std::optional<std::vector<Phrase>> parse_full_text(std::string_view cond) {
  std::vector<Phrase> out;
  std::size_t i = 0;
  while (i < cond.size()) {
    const char c = cond[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      const std::size_t close = cond.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out.push_back(phrase_of(cond.substr(i + 1, close - i - 1)));
      i = close + 1;
    } else {
      std::size_t j = i;
      while (j < cond.size() && cond[j] != ' ' && cond[j] != '\t' && cond[j] != '"') ++j;
      const std::string_view word = cond.substr(i, j - i);
      i = j;
      // AND adds nothing, because the phrases in the list are all required anyway.
      if (equals_ignoring_ascii_case(word, "AND")) continue;
      // Refusing these is better than treating them as search words, which would return wrong
      // rows. Inside double quotes they are ordinary words.
      if (equals_ignoring_ascii_case(word, "OR") || equals_ignoring_ascii_case(word, "NOT"))
        return std::nullopt;
      out.push_back(phrase_of(word));
    }
  }
  // An empty list would match every item, so it is refused.
  if (out.empty()) return std::nullopt;
  return out;
}

struct Query {
  // The default stands for no limit.
  std::size_t top = SIZE_MAX;
  std::vector<Column> columns;
  // Left empty when the command has no SCOPE, in which case find_items returns no rows.
  std::optional<std::string> scope;  // Windows form
  std::vector<std::pair<Column, std::vector<Phrase>>> contains;
  std::optional<Column> order;
  bool descending = false;
};

// Reads the tokens once, left to right. keyword and punct move on only when they match, which is
// how optional parts are tested. A failure elsewhere may leave tokens consumed, but parse then
// gives up, so nothing is rewound. Use a fresh parser for each command.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  std::optional<Query> parse() {
    Query q;
    if (!keyword("SELECT")) return std::nullopt;
    if (keyword("TOP")) {
      // Nine digits at most, so stoul gets no more than 999999999 and cannot overflow.
      if (peek().kind != Token::number || peek().value.size() > 9) return std::nullopt;
      q.top = std::stoul(take().value);
    }
    do {
      auto c = column();
      if (!c) return std::nullopt;
      q.columns.push_back(*c);
    } while (punct(","));
    if (!keyword("FROM") || !keyword("SystemIndex")) return std::nullopt;
    if (keyword("WHERE")) {
      do {
        if (!condition(q)) return std::nullopt;
      } while (keyword("AND"));
    }
    if (keyword("ORDER")) {
      if (!keyword("BY")) return std::nullopt;
      q.order = column();
      if (!q.order) return std::nullopt;
      if (keyword("DESC"))
        q.descending = true;
      else
        (void)keyword("ASC");
    }
    // Leftover tokens refuse the command, so a clause outside the dialect is not silently ignored.
    if (peek().kind != Token::end) return std::nullopt;
    return q;
  }

 private:
  const Token& peek() const { return t_[pos_]; }
  // Stays on the end token instead of stepping past it, which keeps peek within the vector.
  Token take() { return t_[pos_ < t_.size() - 1 ? pos_++ : pos_]; }
  bool keyword(std::string_view k) {
    if (peek().kind != Token::word || !equals_ignoring_ascii_case(peek().value, k)) return false;
    ++pos_;
    return true;
  }
  bool punct(std::string_view p) {
    if (peek().kind != Token::punct || peek().value != p) return false;
    ++pos_;
    return true;
  }
  std::optional<Column> column() {
    if (peek().kind != Token::word) return std::nullopt;
    return column_named(take().value);
  }
  bool condition(Query& q) {
    if (keyword("SCOPE")) {
      // A second SCOPE is refused, since the query holds only one.
      if (!punct("=") || peek().kind != Token::text || q.scope) return false;
      std::string scope = take().value;
      if (!scope.starts_with("file:")) return false;
      // Turns file:C:/Users/a into C:\Users\a.
      scope.erase(0, 5);
      std::ranges::replace(scope, '/', '\\');
      q.scope = std::move(scope);
      return true;
    }
    if (keyword("CONTAINS")) {
      if (!punct("(")) return false;
      auto c = column();
      if (!c || !punct(",") || peek().kind != Token::text) return false;
      // The tokenizer has already undone the SQL quoting, so the literal's content is now parsed
      // as a language of its own.
      auto phrases = parse_full_text(take().value);
      if (!phrases || !punct(")")) return false;
      q.contains.emplace_back(*c, std::move(*phrases));
      return true;
    }
    return false;
  }

  std::vector<Token> t_;
  std::size_t pos_ = 0;
};

// --- the items -----------------------------------------------------------------------------

struct Item {
  std::string path;  // Windows form
  std::string name;
  std::string type;  // "Directory", or the extension with its dot
  fs::file_time_type modified;
};

// Whether the phrase's words stand in a row among the name's words.
bool holds_phrase(const std::vector<std::string>& words, const Phrase& p) {
  if (p.words.empty() || p.words.size() > words.size()) return false;
  // Tries the phrase at each start. For the name words quarterly, report, 2024 and the phrase
  // "report 20*", start 0 fails; at start 1 report is equal and 2024 begins with 20, so it holds.
  for (std::size_t at = 0; at + p.words.size() <= words.size(); ++at) {
    bool all = true;
    for (std::size_t k = 0; k < p.words.size() && all; ++k) {
      const bool last = k + 1 == p.words.size();
      all = (last && p.prefix) ? words[at + k].starts_with(p.words[k]) : words[at + k] == p.words[k];
    }
    if (all) return true;
  }
  return false;
}

std::string text_of(const Item& item, Column c) {
  switch (c) {
    case Column::path: return item.path;
    case Column::name: return item.name;
    case Column::type: return item.type;
    // A date has no text form here, so CONTAINS on it finds nothing, get_data reports it as null,
    // and sorting needs its own branch.
    case Column::modified: break;
  }
  return "";
}

// The conditions are joined by AND, as are the phrases in each. A query without CONTAINS accepts
// every item.
bool matches(const Item& item, const Query& q) {
  for (const auto& [column, phrases] : q.contains) {
    const auto words = break_words(text_of(item, column));
    for (const Phrase& p : phrases)
      if (!holds_phrase(words, p)) return false;
  }
  return true;
}

// Every item under the scope that the conditions hold, in the query's order, at most TOP.
// Hidden entries and AppData folders are not indexed, as Windows leaves them out by default.
std::vector<Item> find_items(const Query& q) {
  std::vector<Item> out;
  // A missing scope or folder gives an empty result, not an error.
  if (!q.scope) return out;
  std::error_code ec;
  const fs::path root = to_host_path(*q.scope);
  if (!fs::is_directory(root, ec)) return out;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  std::size_t visited = 0;
  // The body reuses ec, but increment overwrites it before the condition reads it. One unreadable
  // entry therefore does not end the walk, while a failed step does.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (++visited > kMaxVisited) break;
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    // A link to a folder counts as a plain file, and the iterator does not follow it by default.
    const bool dir = entry.is_directory(ec) && !entry.is_symlink(ec);
    if (name.starts_with('.') || (dir && equals_ignoring_ascii_case(name, "AppData"))) {
      // Skipping the entry alone would still let the walk go down into it.
      if (dir) it.disable_recursion_pending();
      continue;
    }
    if (dir && it.depth() >= kMaxDepth) it.disable_recursion_pending();
    Item item;
    item.path = to_windows_path(entry.path().string());
    item.name = to_valid_utf8(name);
    item.type = dir ? "Directory" : entry.path().extension().string();
    // If the time cannot be read, this is the smallest file time, so the item sorts as the oldest.
    item.modified = entry.last_write_time(ec);
    if (matches(item, q)) out.push_back(std::move(item));
  }
  if (q.order) {
    const Column c = *q.order;
    const bool desc = q.descending;
    // Dates are compared as times, with ties going by ascending path in both directions. Other
    // columns compare by bytes, so capitals come before small ASCII letters.
    std::ranges::stable_sort(out, [c, desc](const Item& a, const Item& b) {
      if (c == Column::modified) {
        if (a.modified != b.modified) return desc ? a.modified > b.modified : a.modified < b.modified;
        return a.path < b.path;
      }
      return desc ? text_of(a, c) > text_of(b, c) : text_of(a, c) < text_of(b, c);
    });
  }
  // Cut only after sorting, so TOP keeps the first rows of the requested order and not the first
  // ones walked.
  if (out.size() > q.top) out.resize(q.top);
  return out;
}

// --- the OLE DB objects --------------------------------------------------------------------

class Rowset final : public DbRowset {
 public:
  Rowset(std::vector<Column> columns, std::vector<Item> items)
      : columns_(std::move(columns)), items_(std::move(items)) {}

  std::expected<Haccessor, HResult> create_accessor(std::uint32_t flags, std::span<const DbBinding> bindings,
                                                    std::size_t row_size) override {
    if (!(flags & kDBACCESSOR_ROWDATA)) return std::unexpected(kDB_E_BADBINDINFO);
    for (const DbBinding& b : bindings) {
      // The 8 and 4 bytes are the sizes of the length and status that get_data copies. It writes
      // at these offsets without testing them again, so the checks belong here.
      const bool fits = (!(b.parts & kDBPART_VALUE) || b.value_offset + b.max_length <= row_size) &&
                        (!(b.parts & kDBPART_LENGTH) || b.length_offset + 8 <= row_size) &&
                        (!(b.parts & kDBPART_STATUS) || b.status_offset + 4 <= row_size);
      // Ordinals start at 1. A value needs at least 2 bytes for its terminator; less would make
      // the room computed in get_data wrap around.
      if (b.ordinal == 0 || b.ordinal > columns_.size() || b.type != kDBTYPE_WSTR ||
          b.mem_owner != kDBMEMOWNER_CLIENTOWNED || !fits || (b.parts & kDBPART_VALUE && b.max_length < 2))
        return std::unexpected(kDB_E_BADBINDINFO);
    }
    // Handles start at 1 and are not reused after release.
    accessors_[++next_accessor_] = {std::vector<DbBinding>(bindings.begin(), bindings.end()), row_size};
    return next_accessor_;
  }

  HResult release_accessor(Haccessor accessor) override {
    return accessors_.erase(accessor) ? kS_OK : kDB_E_BADACCESSORHANDLE;
  }

  std::expected<std::vector<Hrow>, HResult> get_next_rows(std::size_t count) override {
    {
      IndexState& s = state();
      std::unique_lock lock(s.mutex);
      // Passed once per call, before rows are picked. The wait gives up the mutex, so other
      // readers can arrive and be counted.
      if (s.held) {
        ++s.waiting;
        s.cv.notify_all();
        s.cv.wait(lock, [&] { return !s.held; });
        --s.waiting;
      }
    }
    // A handle is the row's position counted from 1. With five items and a count of 2, the calls
    // give 1 2, then 3 4, then 5, then an empty list, which marks the end.
    std::vector<Hrow> rows;
    while (rows.size() < count && next_ < items_.size()) rows.push_back(++next_);
    return rows;
  }

  HResult get_data(Hrow row, Haccessor accessor, std::span<std::uint8_t> buffer) override {
    auto a = accessors_.find(accessor);
    if (a == accessors_.end()) return kDB_E_BADACCESSORHANDLE;
    // Only rows already handed out by get_next_rows can be read.
    if (row == 0 || row > next_) return kDB_E_BADROWHANDLE;
    if (buffer.size() < a->second.row_size) return kE_INVALIDARG;
    const Item& item = items_[row - 1];
    for (const DbBinding& b : a->second.bindings) {
      const std::u16string value = to_utf16(text_of(item, columns_[b.ordinal - 1]));
      // The full length in bytes, without the terminator, even when the value is cut.
      const std::uint64_t length = value.size() * 2;
      std::uint32_t status = value.empty() ? kDBSTATUS_S_ISNULL : kDBSTATUS_S_OK;
      if (b.parts & kDBPART_VALUE && !value.empty()) {
        // One unit is kept for the terminator. With max_length 10 the room is 4 units, so "report"
        // is stored as "repo" with the truncated status and length 12.
        const std::size_t room = b.max_length / 2 - 1;
        const std::size_t units = std::min(room, value.size());
        if (units < value.size()) status = kDBSTATUS_S_TRUNCATED;
        std::memcpy(buffer.data() + b.value_offset, value.data(), units * 2);
        std::memset(buffer.data() + b.value_offset + units * 2, 0, 2);
      }
      if (b.parts & kDBPART_LENGTH) std::memcpy(buffer.data() + b.length_offset, &length, sizeof length);
      if (b.parts & kDBPART_STATUS) std::memcpy(buffer.data() + b.status_offset, &status, sizeof status);
    }
    return kS_OK;
  }

  // Only checks the handles. The items stay until the rowset goes, so a released handle still
  // reads.
  HResult release_rows(std::span<const Hrow> rows) override {
    for (Hrow r : rows)
      if (r == 0 || r > next_) return kDB_E_BADROWHANDLE;
    return kS_OK;
  }

 private:
  struct Accessor {
    std::vector<DbBinding> bindings;
    std::size_t row_size = 0;
  };
  std::vector<Column> columns_;
  std::vector<Item> items_;
  // Both the number of rows handed out and the highest valid handle.
  std::size_t next_ = 0;
  std::map<Haccessor, Accessor> accessors_;
  Haccessor next_accessor_ = 0;
};

class Command final : public DbCommand {
 public:
  HResult set_command_text(std::u16string_view text) override {
    if (text.size() > kMaxCommandText) return kE_INVALIDARG;
    text_ = from_utf16_lossy(text);
    // Tells an empty text from none set: the empty one fails in the parser, with a different code.
    has_text_ = true;
    return kS_OK;
  }

  std::expected<std::unique_ptr<DbRowset>, HResult> execute() override {
    if (!has_text_) return std::unexpected(kDB_E_NOCOMMAND);
    {
      IndexState& s = state();
      std::lock_guard lock(s.mutex);
      // Recorded before parsing, so refused commands are listed too. The lock ends before the
      // folder walk, which may be long.
      s.executed.push_back(text_);
    }
    auto tokens = tokenize(text_);
    if (!tokens) return std::unexpected(kDB_E_ERRORSINCOMMAND);
    auto query = Parser(std::move(*tokens)).parse();
    if (!query) return std::unexpected(kDB_E_ERRORSINCOMMAND);
    // The whole walk happens here; the rowset then serves a fixed snapshot, whatever changes on
    // disk.
    return std::make_unique<Rowset>(query->columns, find_items(*query));
  }

 private:
  std::string text_;
  bool has_text_ = false;
};

class Session final : public DbSession {
 public:
  std::expected<std::unique_ptr<DbCommand>, HResult> create_command() override {
    return std::make_unique<Command>();
  }
};

class DataSource final : public DbDataSource {
 public:
  HResult initialize() override {
    IndexState& s = state();
    std::lock_guard lock(s.mutex);
    // Checked only here, so a data source initialised earlier keeps working after a stop.
    if (s.stopped) return *s.stopped;
    initialized_ = true;
    return kS_OK;
  }
  std::expected<std::unique_ptr<DbSession>, HResult> create_session() override {
    if (!initialized_) return std::unexpected(kE_FAIL);
    return std::make_unique<Session>();
  }

 private:
  bool initialized_ = false;
};

}  // namespace

std::expected<std::unique_ptr<DbDataSource>, HResult> create_db_data_source(std::u16string_view prog_id) {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  if (!equals_ignoring_ascii_case(from_utf16_lossy(prog_id), "Search.CollatorDSO"))
    return std::unexpected(kCO_E_CLASSSTRING);
  return std::make_unique<DataSource>();
}

namespace standin {

void stop_search_index(HResult code) {
  std::lock_guard lock(state().mutex);
  state().stopped = code;
}

void start_search_index() {
  std::lock_guard lock(state().mutex);
  state().stopped.reset();
}

void hold_search_rows() {
  std::lock_guard lock(state().mutex);
  state().held = true;
}

void release_search_rows() {
  IndexState& s = state();
  std::lock_guard lock(s.mutex);
  s.held = false;
  // Wakes every parked reader; each lowers the waiting count once it has the mutex again.
  s.cv.notify_all();
}

bool wait_for_held_search_readers(std::size_t count) {
  IndexState& s = state();
  std::unique_lock lock(s.mutex);
  // held is tested as well because, just after a release, waiting still counts readers that have
  // not yet left.
  return s.cv.wait_for(lock, std::chrono::seconds(10), [&] { return s.held && s.waiting >= count; });
}

std::vector<std::string> executed_search_commands() {
  std::lock_guard lock(state().mutex);
  return state().executed;
}

void clear_executed_search_commands() {
  std::lock_guard lock(state().mutex);
  state().executed.clear();
}

}  // namespace standin
}  // namespace velmoth::platform
