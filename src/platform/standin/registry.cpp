// The stand-in registry: one JSON file in the machine folder (registry.json), read and written
// under an flock on registry.lock so that every process of the user sees one registry. Each
// call takes the lock, re-reads the file when another process changed it, and writes it back
// (temporary file and rename) when it changed something.
#include "platform/registry.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/standin/machine.hpp"
#include "platform/standin/registry_control.hpp"
#include "platform/wide_text.hpp"

namespace velmoth::platform {
namespace {

using Json = nlohmann::ordered_json;

struct Value {
  std::string name;
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;
};

struct Key {
  std::string name;
  std::vector<Value> values;  // in the order they were first set
  std::vector<Key> keys;      // sorted by folded name, as RegEnumKeyEx lists them
};

struct Hive {
  Key user, machine;
};

std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('\\', start);
    const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

Key* child(Key& key, std::string_view name) {
  const std::string f = fold(name);
  for (auto& k : key.keys)
    if (fold(k.name) == f) return &k;
  return nullptr;
}

Key& child_or_create(Key& key, std::string_view name, bool& created) {
  if (Key* k = child(key, name)) return *k;
  const std::string f = fold(name);
  auto at = std::find_if(key.keys.begin(), key.keys.end(), [&](const Key& k) { return fold(k.name) > f; });
  created = true;
  return *key.keys.insert(at, Key{std::string(name), {}, {}});
}

Value* value_of(Key& key, std::string_view name) {
  const std::string f = fold(name);
  for (auto& v : key.values)
    if (fold(v.name) == f) return &v;
  return nullptr;
}

// --- persistence ---

const char* hex = "0123456789abcdef";

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (auto b : bytes) s += {hex[b >> 4], hex[b & 15]};
  return s;
}

std::vector<std::uint8_t> from_hex(std::string_view s) {
  std::vector<std::uint8_t> out;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    const int hi = nib(s[i]), lo = nib(s[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

Json key_json(const Key& key) {
  Json values = Json::array(), keys = Json::object();
  for (const auto& v : key.values) values.push_back(Json::array({v.name, v.type, to_hex(v.data)}));
  for (const auto& k : key.keys) keys[k.name] = key_json(k);
  return Json{{"values", values}, {"keys", keys}};
}

Key key_from(const std::string& name, const Json& j) {
  Key key{name, {}, {}};
  if (!j.is_object()) return key;
  if (auto it = j.find("values"); it != j.end() && it->is_array())
    for (const auto& v : *it)
      if (v.is_array() && v.size() == 3 && v[0].is_string() && v[1].is_number_unsigned() && v[2].is_string())
        key.values.push_back(Value{v[0].get<std::string>(), v[1].get<std::uint32_t>(), from_hex(v[2].get<std::string>())});
  if (auto it = j.find("keys"); it != j.end() && it->is_object())
    for (const auto& [k, v] : it->items()) {
      bool created = false;
      child_or_create(key, k, created) = key_from(k, v);
    }
  return key;
}

struct FileId {
  std::int64_t mtime_ns = -1, size = -1, ino = -1;
  bool operator==(const FileId&) const = default;
};

std::mutex g_mutex;
Hive g_hive;
FileId g_loaded;  // what g_hive was read from; -1 fields: the default seed
bool g_cached = false;
std::string g_cached_folder;

std::string file_path() { return machine_folder() + "/registry.json"; }

FileId file_id(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_size,
          static_cast<std::int64_t>(st.st_ino)};
}

class FileLock {
 public:
  explicit FileLock(bool exclusive) {
    fd_ = ::open((machine_folder() + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

void apply_seed(Hive& hive, const Json& seed);

void refresh() {
  const std::string path = file_path();
  const FileId id = file_id(path);
  if (g_cached && id == g_loaded && g_cached_folder == machine_folder()) return;
  g_hive = Hive{};
  if (id.ino < 0) {
    apply_seed(g_hive, standin::registry_default_seed());
  } else {
    std::ifstream in(path, std::ios::binary);
    const Json j = Json::parse(in, nullptr, false);
    if (j.is_object()) {
      if (auto it = j.find("HKCU"); it != j.end()) g_hive.user = key_from("", *it);
      if (auto it = j.find("HKLM"); it != j.end()) g_hive.machine = key_from("", *it);
    }
  }
  g_loaded = id;
  g_cached = true;
  g_cached_folder = machine_folder();
}

void save() {
  const std::string path = file_path();
  const std::string tmp = path + ".tmp";
  const std::string text = Json{{"HKCU", key_json(g_hive.user)}, {"HKLM", key_json(g_hive.machine)}}.dump(1);
  if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), path.c_str()) == 0) g_loaded = file_id(path);
  }
}

// Runs `f(hive, dirty)` under the process mutex and the file lock; saves when dirty.
template <class F>
auto with_hive(bool write, F f) {
  std::lock_guard guard(g_mutex);
  FileLock lock(write);
  refresh();
  bool dirty = false;
  auto result = f(g_hive, dirty);
  if (dirty) save();
  return result;
}

// --- handles ---

struct Handle {
  Hkey root = 0;
  std::vector<std::string> path;
  std::uint32_t access = 0;
};

std::mutex g_handles_mutex;
std::map<Hkey, Handle> g_handles;
Hkey g_next_handle = 0x1000;

std::optional<Handle> handle_of(Hkey key) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return Handle{key, {}, KEY_ALL_ACCESS};
  std::lock_guard lock(g_handles_mutex);
  auto it = g_handles.find(key);
  if (it == g_handles.end()) return std::nullopt;
  return it->second;
}

Key& root_key(Hive& hive, Hkey root) { return root == HKEY_LOCAL_MACHINE ? hive.machine : hive.user; }

Key* find(Hive& hive, Hkey root, const std::vector<std::string>& path) {
  Key* k = &root_key(hive, root);
  for (const auto& part : path)
    if (!(k = child(*k, part))) return nullptr;
  return k;
}

std::vector<std::string> joined(const Handle& h, std::string_view subkey) {
  auto path = h.path;
  for (auto& p : split(subkey)) path.push_back(std::move(p));
  return path;
}

// Where the program may write: never in HKEY_LOCAL_MACHINE (no elevation), and only through
// a handle opened for writing.
bool may_write(const Handle& h, std::uint32_t right) {
  return h.root != HKEY_LOCAL_MACHINE && (h.access & right) == right;
}

Hkey new_handle(Handle h) {
  std::lock_guard lock(g_handles_mutex);
  const Hkey id = g_next_handle++;
  g_handles[id] = std::move(h);
  return id;
}

void apply_seed(Hive& hive, const Json& seed) {
  if (!seed.is_object()) return;
  for (const auto& [path, values] : seed.items()) {
    auto parts = split(path);
    if (parts.empty()) continue;
    const std::string root = fold(parts.front());
    Key* k = root == "hklm" || root == "hkey_local_machine" ? &hive.machine
             : root == "hkcu" || root == "hkey_current_user" ? &hive.user
                                                             : nullptr;
    if (!k) continue;
    bool created = false;
    for (std::size_t i = 1; i < parts.size(); ++i) k = &child_or_create(*k, parts[i], created);
    if (!values.is_object()) continue;
    for (const auto& [name, v] : values.items()) {
      Value value{name, REG_NONE, {}};
      if (v.is_string()) {
        value.type = REG_SZ, value.data = reg_sz_bytes(v.get<std::string>());
      } else if (v.is_number_integer()) {
        value.type = REG_DWORD, value.data = reg_dword_bytes(static_cast<std::uint32_t>(v.get<std::int64_t>()));
      } else if (v.is_object() && v.contains("binary")) {
        value.type = REG_BINARY, value.data = from_hex(v["binary"].get<std::string>());
      } else if (v.is_object() && v.contains("expand")) {
        value.type = REG_EXPAND_SZ, value.data = reg_sz_bytes(v["expand"].get<std::string>());
      } else if (v.is_object() && v.contains("qword")) {
        const auto q = v["qword"].get<std::uint64_t>();
        value.type = REG_QWORD;
        for (int i = 0; i < 8; ++i) value.data.push_back(static_cast<std::uint8_t>(q >> (8 * i)));
      } else {
        continue;
      }
      if (Value* old = value_of(*k, name)) *old = std::move(value);
      else k->values.push_back(std::move(value));
    }
  }
}

LStatus copy_data(const Value& v, std::uint32_t* type, std::uint8_t* data, std::uint32_t* size,
                  bool add_nul = false) {
  std::vector<std::uint8_t> bytes = v.data;
  if (add_nul && (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0 ||
                  bytes.size() % 2 != 0)) {
    if (bytes.size() % 2) bytes.push_back(0);
    bytes.push_back(0), bytes.push_back(0);
  }
  if (type) *type = v.type;
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data) std::copy(bytes.begin(), bytes.end(), data);
  *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace

LStatus reg_open_key(Hkey root, std::string_view subkey, std::uint32_t access, Hkey* out) {
  const auto h = handle_of(root);
  if (!h || !out) return ERROR_INVALID_HANDLE;
  Handle opened{h->root, joined(*h, subkey), access};
  const bool exists = with_hive(false, [&](Hive& hive, bool&) { return find(hive, opened.root, opened.path) != nullptr; });
  if (!exists) return ERROR_FILE_NOT_FOUND;
  *out = new_handle(std::move(opened));
  return ERROR_SUCCESS;
}

LStatus reg_create_key(Hkey root, std::string_view subkey, std::uint32_t access, Hkey* out, bool* created) {
  const auto h = handle_of(root);
  if (!h || !out) return ERROR_INVALID_HANDLE;
  Handle opened{h->root, joined(*h, subkey), access};
  const LStatus status = with_hive(true, [&](Hive& hive, bool& dirty) -> LStatus {
    if (!find(hive, h->root, h->path)) return ERROR_KEY_DELETED;
    if (find(hive, opened.root, opened.path)) {
      if (created) *created = false;
      return ERROR_SUCCESS;
    }
    if (!may_write(*h, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    Key* k = &root_key(hive, opened.root);
    for (const auto& part : opened.path) k = &child_or_create(*k, part, dirty);
    if (created) *created = true;
    return ERROR_SUCCESS;
  });
  if (status == ERROR_SUCCESS) *out = new_handle(std::move(opened));
  return status;
}

LStatus reg_close_key(Hkey key) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  std::lock_guard lock(g_handles_mutex);
  return g_handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LStatus reg_query_value(Hkey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                        std::uint32_t* size) {
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  return with_hive(false, [&](Hive& hive, bool&) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return ERROR_KEY_DELETED;
    const Value* v = value_of(*k, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    return copy_data(*v, type, data, size);
  });
}

LStatus reg_get_value(Hkey key, std::string_view subkey, std::string_view name, std::uint32_t flags,
                      std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  const auto path = joined(*h, subkey);
  return with_hive(false, [&](Hive& hive, bool&) -> LStatus {
    Key* k = find(hive, h->root, path);
    if (!k) return ERROR_FILE_NOT_FOUND;
    const Value* v = value_of(*k, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    const std::uint32_t allowed = v->type == REG_NONE ? RRF_RT_REG_NONE
                                  : v->type == REG_SZ ? RRF_RT_REG_SZ
                                  : v->type == REG_EXPAND_SZ ? RRF_RT_REG_EXPAND_SZ
                                  : v->type == REG_BINARY ? RRF_RT_REG_BINARY
                                  : v->type == REG_DWORD ? RRF_RT_REG_DWORD
                                  : v->type == REG_MULTI_SZ ? RRF_RT_REG_MULTI_SZ
                                  : v->type == REG_QWORD ? RRF_RT_REG_QWORD
                                                         : 0;
    if (!(flags & allowed)) return ERROR_UNSUPPORTED_TYPE;
    const bool text = v->type == REG_SZ || v->type == REG_EXPAND_SZ || v->type == REG_MULTI_SZ;
    return copy_data(*v, type, data, size, text);
  });
}

LStatus reg_set_value(Hkey key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                      std::uint32_t size) {
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!may_write(*h, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (size && !data) return ERROR_INVALID_PARAMETER;
  return with_hive(true, [&](Hive& hive, bool& dirty) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return ERROR_KEY_DELETED;
    Value v{std::string(name), type, std::vector<std::uint8_t>(data, data + size)};
    if (Value* old = value_of(*k, name)) *old = std::move(v);
    else k->values.push_back(std::move(v));
    dirty = true;
    return ERROR_SUCCESS;
  });
}

LStatus reg_delete_value(Hkey key, std::string_view name) {
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!may_write(*h, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return with_hive(true, [&](Hive& hive, bool& dirty) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return ERROR_KEY_DELETED;
    const std::string f = fold(name);
    auto it = std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return fold(v.name) == f; });
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    k->values.erase(it);
    dirty = true;
    return ERROR_SUCCESS;
  });
}

LStatus reg_delete_tree(Hkey key, std::string_view subkey) {
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  if (h->root == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  const auto path = joined(*h, subkey);
  return with_hive(true, [&](Hive& hive, bool& dirty) -> LStatus {
    Key* k = find(hive, h->root, path);
    if (!k) return ERROR_FILE_NOT_FOUND;
    dirty = true;
    if (path.size() == h->path.size()) {  // no subkey: empty the key itself
      k->values.clear();
      k->keys.clear();
      return ERROR_SUCCESS;
    }
    Key* parent = find(hive, h->root, std::vector<std::string>(path.begin(), path.end() - 1));
    const std::string f = fold(path.back());
    std::erase_if(parent->keys, [&](const Key& c) { return fold(c.name) == f; });
    return ERROR_SUCCESS;
  });
}

LStatus reg_enum_key(Hkey key, std::uint32_t index, std::string* name) {
  const auto h = handle_of(key);
  if (!h || !name) return ERROR_INVALID_HANDLE;
  return with_hive(false, [&](Hive& hive, bool&) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return ERROR_KEY_DELETED;
    if (index >= k->keys.size()) return ERROR_NO_MORE_ITEMS;
    *name = k->keys[index].name;
    return ERROR_SUCCESS;
  });
}

LStatus reg_enum_value(Hkey key, std::uint32_t index, std::string* name, std::uint32_t* type,
                       std::vector<std::uint8_t>* data) {
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  return with_hive(false, [&](Hive& hive, bool&) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return ERROR_KEY_DELETED;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    if (name) *name = v.name;
    if (type) *type = v.type;
    if (data) *data = v.data;
    return ERROR_SUCCESS;
  });
}

// --- change notification ---

struct RegChangeNotification::State {
  Hkey root = 0;
  std::vector<std::string> path;
  bool subtree = false;
  std::uint32_t filter = 0;
  std::string fingerprint;
  bool signalled = false;
};

namespace {

constexpr const char* kDeletedKey = "\x01" "deleted";

void describe(const Key& k, bool subtree, std::uint32_t filter, bool top, std::string& out) {
  if (filter & REG_NOTIFY_CHANGE_LAST_SET)
    for (const auto& v : k.values) out += fold(v.name) + '\x1f' + std::to_string(v.type) + '\x1f' + to_hex(v.data) + '\x1e';
  for (const auto& c : k.keys) {
    if (filter & REG_NOTIFY_CHANGE_NAME) out += fold(c.name) + '\x1d';
    if (subtree || top) {
      out += '{';
      if (subtree) describe(c, subtree, filter, false, out);
      out += '}';
    }
  }
}

std::string fingerprint(Hkey root, const std::vector<std::string>& path, bool subtree, std::uint32_t filter) {
  return with_hive(false, [&](Hive& hive, bool&) {
    const Key* k = find(hive, root, path);
    if (!k) return std::string(kDeletedKey);
    std::string out;
    describe(*k, subtree, filter, true, out);
    return out;
  });
}

}  // namespace

RegChangeNotification::RegChangeNotification(std::unique_ptr<State> state) : state_(std::move(state)) {}
RegChangeNotification::RegChangeNotification(RegChangeNotification&&) noexcept = default;
RegChangeNotification& RegChangeNotification::operator=(RegChangeNotification&&) noexcept = default;
RegChangeNotification::~RegChangeNotification() = default;

std::expected<RegChangeNotification, LStatus> RegChangeNotification::arm(Hkey key, bool watch_subtree,
                                                                        std::uint32_t filter) {
  const auto h = handle_of(key);
  if (!h) return std::unexpected(ERROR_INVALID_HANDLE);
  auto state = std::make_unique<State>();
  state->root = h->root;
  state->path = h->path;
  state->subtree = watch_subtree;
  state->filter = filter;
  state->fingerprint = fingerprint(h->root, h->path, watch_subtree, filter);
  if (state->fingerprint == kDeletedKey) return std::unexpected(ERROR_KEY_DELETED);
  return RegChangeNotification(std::move(state));
}

bool RegChangeNotification::wait(std::chrono::milliseconds timeout) {
  // Another process changes the file without telling us: look again every few milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!state_->signalled &&
        fingerprint(state_->root, state_->path, state_->subtree, state_->filter) != state_->fingerprint)
      state_->signalled = true;
    if (state_->signalled || std::chrono::steady_clock::now() >= deadline) return state_->signalled;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::uint8_t> reg_sz_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (char16_t u : to_utf16(text)) out.push_back(static_cast<std::uint8_t>(u)), out.push_back(static_cast<std::uint8_t>(u >> 8));
  out.push_back(0), out.push_back(0);
  return out;
}

std::vector<std::uint8_t> reg_dword_bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 24)};
}

namespace standin {

void registry_seed(const nlohmann::ordered_json& seed) {
  with_hive(true, [&](Hive& hive, bool& dirty) {
    apply_seed(hive, seed);
    dirty = true;
    return 0;
  });
}

bool registry_seed_fresh(const nlohmann::ordered_json& seed) {
  return with_hive(true, [&](Hive& hive, bool& dirty) {
    if (file_id(file_path()).ino >= 0) return false;
    apply_seed(hive, seed);
    dirty = true;
    return true;
  });
}

const nlohmann::ordered_json& registry_default_seed() {
  static const Json seed = {
      {"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
       {{"CurrentBuildNumber", "22631"}, {"CurrentBuild", "22631"}, {"DisplayVersion", "23H2"},
        {"ProductName", "Windows 10 Pro"}}},
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
       {{"AppsUseLightTheme", 1}, {"SystemUsesLightTheme", 0}, {"EnableTransparency", 1}}},
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", Json::object()},
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops",
       {{"VirtualDesktopIDs", {{"binary", "5a1e0c3b7d2f4e8a9b6c1d0e2f3a4b5c"}}},
        {"CurrentVirtualDesktop", {{"binary", "5a1e0c3b7d2f4e8a9b6c1d0e2f3a4b5c"}}}}},
  };
  return seed;
}

void registry_reset() {
  std::lock_guard guard(g_mutex);
  FileLock lock(true);
  std::remove(file_path().c_str());
  g_cached = false;
}

}  // namespace standin
}  // namespace velmoth::platform
