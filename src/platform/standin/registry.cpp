// The stand-in registry: one JSON file in the machine folder (registry.json), read and written
// under an flock on registry.lock so that every process of the user sees one registry. Each
// call takes the lock, re-reads the file when another process changed it, and writes it back
// (temporary file and rename) when it changed something. A call whose file cannot be locked,
// read or saved answers ERROR_REGISTRY_IO_FAILED; a damaged file is set aside (machine_file.hpp)
// and the registry starts again from the default seed.
#include "platform/registry.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"
#include "platform/standin/registry_control.hpp"
#include "platform/wide_text.hpp"

namespace velmoth::platform {
namespace {

using standin::MachineFileLock;
using standin::read_machine_file;
using standin::set_aside_damaged;
using standin::write_machine_file;

struct Value {
  std::string name;
  std::uint32_t type = kREG_NONE;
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

std::string fold(std::string_view s) { return fold_case(s); }

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('\\', start);
    const auto part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether two names are one under case folding. Two ASCII names fold letter by letter; any
// other character (one may fold to ASCII, as U+212A does to "k") takes the full folding.
bool same_folded(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b))
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return ascii_lower(x) == ascii_lower(y);
           });
  return fold(a) == fold(b);
}

Key* child(Key& key, std::string_view name) {
  for (auto& k : key.keys)
    if (same_folded(k.name, name)) return &k;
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
  for (auto& v : key.values)
    if (same_folded(v.name, name)) return &v;
  return nullptr;
}

// --- persistence ---

constexpr std::size_t kMaxFileBytes = 32 << 20;

const char* hex = "0123456789abcdef";

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (auto b : bytes) s += {hex[b >> 4], hex[b & 15]};
  return s;
}

// Nothing when the text is not hex digits in pairs.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hi = nib(s[i]), lo = nib(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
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

// A key as key_json writes it: {"values": [[name, type, hex], ...], "keys": {name: key}}, both
// members optional. The reason when a member has another type or a name comes twice. Its
// recursion is bounded by the JSON reader's nesting limit.
std::expected<Key, std::string> key_from(const std::string& name, const Json& j) {
  const std::string where = name.empty() ? "the root key" : "key " + name;
  if (!j.is_object()) return std::unexpected(where + " is not an object");
  Key key{name, {}, {}};
  if (auto it = j.find("values"); it != j.end()) {
    if (!it->is_array()) return std::unexpected("the values of " + where + " are not a list");
    for (const auto& v : *it) {
      if (!v.is_array() || v.size() != 3 || !v[0].is_string() || !v[1].is_number_unsigned() ||
          v[1].get<std::uint64_t>() > UINT32_MAX || !v[2].is_string())
        return std::unexpected("a value of " + where + " is not [name, type, hex]");
      auto data = from_hex(v[2].get_ref<const std::string&>());
      if (!data) return std::unexpected("a value of " + where + " has data that is not hex");
      const auto& value_name = v[0].get_ref<const std::string&>();
      if (value_of(key, value_name))
        return std::unexpected("value " + value_name + " of " + where + " comes twice");
      key.values.push_back(Value{value_name, v[1].get<std::uint32_t>(), std::move(*data)});
    }
  }
  if (auto it = j.find("keys"); it != j.end()) {
    if (!it->is_object()) return std::unexpected("the subkeys of " + where + " are not an object");
    for (const auto& [k, v] : it->items()) {
      if (child(key, k)) return std::unexpected("subkey " + k + " of " + where + " comes twice");
      auto sub = key_from(k, v);
      if (!sub) return sub;
      bool created = false;
      child_or_create(key, k, created) = std::move(*sub);
    }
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
std::string g_last_failure;  // the last failure logged, so that a lasting one is logged once

constexpr const char* kFileName = "registry.json";

std::string file_path(const std::string& folder) { return folder + "/" + kFileName; }

FileId file_id(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_size,
          static_cast<std::int64_t>(st.st_ino)};
}

// The registry's file as a hive; the reason when it is not one.
std::expected<Hive, std::string> hive_from(std::string_view text) {
  if (text.size() > kMaxFileBytes) return std::unexpected(std::string("larger than 32 MB"));
  auto j = parse_json_strict(text);
  if (!j) return std::unexpected(j.error());
  if (!j->is_object()) return std::unexpected(std::string("not an object"));
  Hive hive;
  for (auto [member, key] : {std::pair{"HKCU", &hive.user}, std::pair{"HKLM", &hive.machine}}) {
    auto it = j->find(member);
    if (it == j->end()) continue;
    auto read = key_from("", *it);
    if (!read) return std::unexpected(std::string(member) + ": " + read.error());
    *key = std::move(*read);
  }
  return hive;
}

LStatus failed(const std::string& what) {
  if (what != g_last_failure) log_line("registry: " + what);
  g_last_failure = what;
  return kERROR_REGISTRY_IO_FAILED;
}

void apply_seed(Hive& hive, const Json& seed);

// Brings g_hive up to the file (caller holds the file's lock). A missing file is the default
// seed; a damaged one is set aside and the default seed used; one that cannot be read is an
// error, and the hive is left unknown so that nothing is written over the file.
LStatus refresh(const std::string& folder) {
  const std::string path = file_path(folder);
  const FileId id = file_id(path);
  if (g_cached && id == g_loaded && g_cached_folder == folder) return kERROR_SUCCESS;
  g_cached = false;
  std::optional<Hive> read;
  if (id.ino >= 0) {
    auto bytes = read_machine_file(path, kMaxFileBytes);
    if (!bytes) return failed(bytes.error().text());
    if (*bytes) {
      auto hive = hive_from(**bytes);
      if (hive)
        read = std::move(*hive);
      else if (!set_aside_damaged(path, hive.error()))
        return failed(path + " is damaged and still in place");
    }
  }
  if (read) {
    g_hive = std::move(*read);
  } else {
    g_hive = Hive{};
    apply_seed(g_hive, standin::registry_default_seed());
  }
  g_loaded = file_id(path);
  g_cached = true;
  g_cached_folder = folder;
  return kERROR_SUCCESS;
}

LStatus save(const std::string& folder) {
  const std::string path = file_path(folder);
  const std::string text = Json{{"HKCU", key_json(g_hive.user)}, {"HKLM", key_json(g_hive.machine)}}.dump(1);
  if (auto written = write_machine_file(path, text); !written) {
    g_cached = false;  // the change is not in the file: the next call reads the file again
    return failed("the change was not saved: " + written.error().text());
  }
  g_loaded = file_id(path);
  return kERROR_SUCCESS;
}

// Runs `f(hive, dirty)` under the process mutex and the file lock, and saves when dirty. The
// answer, or the error when the file could not be locked, read or saved. The lock is always
// exclusive: a reader may find the file damaged and set it aside.
template <class F>
auto with_hive(F f) -> std::expected<decltype(f(g_hive, std::declval<bool&>())), LStatus> {
  std::lock_guard guard(g_mutex);
  // One look at the folder per call: finding it normalises a path and checks the folder is there.
  const std::string folder = machine_folder();
  auto lock = MachineFileLock::take(folder + "/registry.lock", MachineFileLock::Mode::Exclusive);
  if (!lock) return std::unexpected(failed(lock.error().text()));
  if (const LStatus status = refresh(folder); status != kERROR_SUCCESS) return std::unexpected(status);
  g_last_failure.clear();
  bool dirty = false;
  auto result = f(g_hive, dirty);
  if (dirty)
    if (const LStatus status = save(folder); status != kERROR_SUCCESS) return std::unexpected(status);
  return result;
}

// The same for calls that answer a status.
template <class F>
LStatus status_with_hive(F f) {
  auto result = with_hive(f);
  return result ? *result : result.error();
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
  if (key == kHKEY_CURRENT_USER || key == kHKEY_LOCAL_MACHINE) return Handle{key, {}, kKEY_ALL_ACCESS};
  std::lock_guard lock(g_handles_mutex);
  auto it = g_handles.find(key);
  if (it == g_handles.end()) return std::nullopt;
  return it->second;
}

Key& root_key(Hive& hive, Hkey root) { return root == kHKEY_LOCAL_MACHINE ? hive.machine : hive.user; }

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
  return h.root != kHKEY_LOCAL_MACHINE && (h.access & right) == right;
}

Hkey new_handle(Handle h) {
  std::lock_guard lock(g_handles_mutex);
  const Hkey id = g_next_handle++;
  g_handles[id] = std::move(h);
  return id;
}

// One value of a seed, or the reason it is not one.
std::expected<Value, std::string> seed_value(const std::string& name, const Json& v) {
  Value value{name, kREG_NONE, {}};
  auto member = [&](const char* kind) -> const Json* {
    if (!v.is_object() || v.size() != 1 || !v.contains(kind)) return nullptr;
    return &v.at(kind);
  };
  if (v.is_string()) {
    value.type = kREG_SZ, value.data = reg_sz_bytes(v.get_ref<const std::string&>());
  } else if (v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN &&
             v.get<std::int64_t>() <= UINT32_MAX) {
    value.type = kREG_DWORD, value.data = reg_dword_bytes(static_cast<std::uint32_t>(v.get<std::int64_t>()));
  } else if (const Json* b = member("binary");
             b && b->is_string() && from_hex(b->get_ref<const std::string&>())) {
    value.type = kREG_BINARY, value.data = *from_hex(b->get_ref<const std::string&>());
  } else if (const Json* e = member("expand"); e && e->is_string()) {
    value.type = kREG_EXPAND_SZ, value.data = reg_sz_bytes(e->get_ref<const std::string&>());
  } else if (const Json* q = member("qword"); q && q->is_number_unsigned()) {
    const auto n = q->get<std::uint64_t>();
    value.type = kREG_QWORD;
    for (int i = 0; i < 8; ++i) value.data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  } else {
    return std::unexpected("value " + name +
                           " is not a string, a 32-bit number, {\"binary\": hex}, "
                           "{\"expand\": text} or {\"qword\": n}");
  }
  return value;
}

// The seed's keys as (root, path) with their values; the reason when a member has another type.
struct SeedKey {
  bool machine = false;
  std::vector<std::string> path;
  std::vector<Value> values;
};

std::expected<std::vector<SeedKey>, std::string> seed_keys(const Json& seed) {
  if (!seed.is_object()) return std::unexpected(std::string("the registry seed is not an object"));
  std::vector<SeedKey> out;
  for (const auto& [path, values] : seed.items()) {
    auto parts = split(path);
    const std::string root = parts.empty() ? "" : fold(parts.front());
    const bool machine = root == "hklm" || root == "hkey_local_machine";
    if (!machine && root != "hkcu" && root != "hkey_current_user")
      return std::unexpected("registry key " + path + " is not under HKCU or HKLM");
    if (!values.is_object())
      return std::unexpected("the values of registry key " + path + " are not an object");
    SeedKey key{machine, std::vector<std::string>(parts.begin() + 1, parts.end()), {}};
    for (const auto& [name, v] : values.items()) {
      auto value = seed_value(name, v);
      if (!value) return std::unexpected("registry key " + path + ": " + value.error());
      key.values.push_back(std::move(*value));
    }
    out.push_back(std::move(key));
  }
  return out;
}

void apply_seed(Hive& hive, const std::vector<SeedKey>& seed) {
  for (const auto& sk : seed) {
    Key* k = sk.machine ? &hive.machine : &hive.user;
    bool created = false;
    for (const auto& part : sk.path) k = &child_or_create(*k, part, created);
    for (const auto& value : sk.values) {
      if (Value* old = value_of(*k, value.name))
        *old = value;
      else
        k->values.push_back(value);
    }
  }
}

void apply_seed(Hive& hive, const Json& seed) {
  if (auto keys = seed_keys(seed)) apply_seed(hive, *keys);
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
  if (!size) return data ? kERROR_INVALID_PARAMETER : kERROR_SUCCESS;
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  if (data && *size < needed) {
    *size = needed;
    return kERROR_MORE_DATA;
  }
  if (data) std::copy(bytes.begin(), bytes.end(), data);
  *size = needed;
  return kERROR_SUCCESS;
}

}  // namespace

LStatus reg_open_key(Hkey root, std::string_view subkey, std::uint32_t access, Hkey* out) {
  const auto h = handle_of(root);
  if (!h || !out) return kERROR_INVALID_HANDLE;
  Handle opened{h->root, joined(*h, subkey), access};
  const auto exists =
      with_hive([&](Hive& hive, bool&) { return find(hive, opened.root, opened.path) != nullptr; });
  if (!exists) return exists.error();
  if (!*exists) return kERROR_FILE_NOT_FOUND;
  *out = new_handle(std::move(opened));
  return kERROR_SUCCESS;
}

LStatus reg_create_key(Hkey root, std::string_view subkey, std::uint32_t access, Hkey* out, bool* created) {
  const auto h = handle_of(root);
  if (!h || !out) return kERROR_INVALID_HANDLE;
  Handle opened{h->root, joined(*h, subkey), access};
  const LStatus status = status_with_hive([&](Hive& hive, bool& dirty) -> LStatus {
    if (!find(hive, h->root, h->path)) return kERROR_KEY_DELETED;
    if (find(hive, opened.root, opened.path)) {
      if (created) *created = false;
      return kERROR_SUCCESS;
    }
    if (!may_write(*h, kKEY_CREATE_SUB_KEY)) return kERROR_ACCESS_DENIED;
    Key* k = &root_key(hive, opened.root);
    for (const auto& part : opened.path) k = &child_or_create(*k, part, dirty);
    if (created) *created = true;
    return kERROR_SUCCESS;
  });
  if (status == kERROR_SUCCESS) *out = new_handle(std::move(opened));
  return status;
}

LStatus reg_close_key(Hkey key) {
  if (key == kHKEY_CURRENT_USER || key == kHKEY_LOCAL_MACHINE) return kERROR_SUCCESS;
  std::lock_guard lock(g_handles_mutex);
  return g_handles.erase(key) ? kERROR_SUCCESS : kERROR_INVALID_HANDLE;
}

LStatus reg_query_value(Hkey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                        std::uint32_t* size) {
  const auto h = handle_of(key);
  if (!h) return kERROR_INVALID_HANDLE;
  return status_with_hive([&](Hive& hive, bool&) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return kERROR_KEY_DELETED;
    const Value* v = value_of(*k, name);
    if (!v) return kERROR_FILE_NOT_FOUND;
    return copy_data(*v, type, data, size);
  });
}

LStatus reg_get_value(Hkey key, std::string_view subkey, std::string_view name, std::uint32_t flags,
                      std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
  const auto h = handle_of(key);
  if (!h) return kERROR_INVALID_HANDLE;
  const auto path = joined(*h, subkey);
  return status_with_hive([&](Hive& hive, bool&) -> LStatus {
    Key* k = find(hive, h->root, path);
    if (!k) return kERROR_FILE_NOT_FOUND;
    const Value* v = value_of(*k, name);
    if (!v) return kERROR_FILE_NOT_FOUND;
    const std::uint32_t allowed = v->type == kREG_NONE        ? kRRF_RT_REG_NONE
                                  : v->type == kREG_SZ        ? kRRF_RT_REG_SZ
                                  : v->type == kREG_EXPAND_SZ ? kRRF_RT_REG_EXPAND_SZ
                                  : v->type == kREG_BINARY    ? kRRF_RT_REG_BINARY
                                  : v->type == kREG_DWORD     ? kRRF_RT_REG_DWORD
                                  : v->type == kREG_MULTI_SZ  ? kRRF_RT_REG_MULTI_SZ
                                  : v->type == kREG_QWORD     ? kRRF_RT_REG_QWORD
                                                              : 0;
    if (!(flags & allowed)) return kERROR_UNSUPPORTED_TYPE;
    const bool text = v->type == kREG_SZ || v->type == kREG_EXPAND_SZ || v->type == kREG_MULTI_SZ;
    return copy_data(*v, type, data, size, text);
  });
}

namespace {

struct RefusedWrite {
  Hkey root;
  std::vector<std::string> path;
  std::string name;
};
std::mutex g_refused_mutex;
std::vector<RefusedWrite> g_refused;

bool write_refused(const Handle& h, std::string_view name) {
  std::lock_guard lock(g_refused_mutex);
  for (const auto& r : g_refused)
    if (r.root == h.root && same_folded(r.name, name) && r.path.size() == h.path.size() &&
        std::equal(r.path.begin(), r.path.end(), h.path.begin(),
                   [](const std::string& a, const std::string& b) { return same_folded(a, b); }))
      return true;
  return false;
}

}  // namespace

LStatus reg_set_value(Hkey key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                      std::uint32_t size) {
  const auto h = handle_of(key);
  if (!h) return kERROR_INVALID_HANDLE;
  if (!may_write(*h, kKEY_SET_VALUE)) return kERROR_ACCESS_DENIED;
  if (write_refused(*h, name)) return kERROR_ACCESS_DENIED;
  if (size && !data) return kERROR_INVALID_PARAMETER;
  return status_with_hive([&](Hive& hive, bool& dirty) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return kERROR_KEY_DELETED;
    Value v{std::string(name), type, std::vector<std::uint8_t>(data, data + size)};
    if (Value* old = value_of(*k, name))
      *old = std::move(v);
    else
      k->values.push_back(std::move(v));
    dirty = true;
    return kERROR_SUCCESS;
  });
}

LStatus reg_delete_value(Hkey key, std::string_view name) {
  const auto h = handle_of(key);
  if (!h) return kERROR_INVALID_HANDLE;
  if (!may_write(*h, kKEY_SET_VALUE)) return kERROR_ACCESS_DENIED;
  return status_with_hive([&](Hive& hive, bool& dirty) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return kERROR_KEY_DELETED;
    const std::string f = fold(name);
    auto it =
        std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return fold(v.name) == f; });
    if (it == k->values.end()) return kERROR_FILE_NOT_FOUND;
    k->values.erase(it);
    dirty = true;
    return kERROR_SUCCESS;
  });
}

LStatus reg_delete_tree(Hkey key, std::string_view subkey) {
  const auto h = handle_of(key);
  if (!h) return kERROR_INVALID_HANDLE;
  if (h->root == kHKEY_LOCAL_MACHINE) return kERROR_ACCESS_DENIED;
  const auto path = joined(*h, subkey);
  return status_with_hive([&](Hive& hive, bool& dirty) -> LStatus {
    Key* k = find(hive, h->root, path);
    if (!k) return kERROR_FILE_NOT_FOUND;
    dirty = true;
    if (path.size() == h->path.size()) {  // no subkey: empty the key itself
      k->values.clear();
      k->keys.clear();
      return kERROR_SUCCESS;
    }
    Key* parent = find(hive, h->root, std::vector<std::string>(path.begin(), path.end() - 1));
    const std::string f = fold(path.back());
    std::erase_if(parent->keys, [&](const Key& c) { return fold(c.name) == f; });
    return kERROR_SUCCESS;
  });
}

LStatus reg_enum_key(Hkey key, std::uint32_t index, std::string* name) {
  const auto h = handle_of(key);
  if (!h || !name) return kERROR_INVALID_HANDLE;
  return status_with_hive([&](Hive& hive, bool&) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return kERROR_KEY_DELETED;
    if (index >= k->keys.size()) return kERROR_NO_MORE_ITEMS;
    *name = k->keys[index].name;
    return kERROR_SUCCESS;
  });
}

LStatus reg_enum_value(Hkey key, std::uint32_t index, std::string* name, std::uint32_t* type,
                       std::vector<std::uint8_t>* data) {
  const auto h = handle_of(key);
  if (!h) return kERROR_INVALID_HANDLE;
  return status_with_hive([&](Hive& hive, bool&) -> LStatus {
    Key* k = find(hive, h->root, h->path);
    if (!k) return kERROR_KEY_DELETED;
    if (index >= k->values.size()) return kERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    if (name) *name = v.name;
    if (type) *type = v.type;
    if (data) *data = v.data;
    return kERROR_SUCCESS;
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
  // inotify on the machine folder, so that a wait sleeps until registry.json is written,
  // replaced or removed (by this or another process); -1 when none could be had, and the wait
  // looks again every few milliseconds instead.
  int watch = -1;
  int folder_wd = -1, file_wd = -1;
  std::string folder;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (watch >= 0) ::close(watch);
  }
};

namespace {

constexpr const char* kDeletedKey =
    "\x01"
    "deleted";

void describe(const Key& k, bool subtree, std::uint32_t filter, bool top, std::string& out) {
  if (filter & kREG_NOTIFY_CHANGE_LAST_SET)
    for (const auto& v : k.values)
      out += fold(v.name) + '\x1f' + std::to_string(v.type) + '\x1f' + to_hex(v.data) + '\x1e';
  for (const auto& c : k.keys) {
    if (filter & kREG_NOTIFY_CHANGE_NAME) out += fold(c.name) + '\x1d';
    if (subtree || top) {
      out += '{';
      if (subtree) describe(c, subtree, filter, false, out);
      out += '}';
    }
  }
}

// The registry's file as the watch of a notice sees it: replaced (the writers' rename), made or
// removed in its folder, and written in place. The folder's own watch stays; the file's is
// taken again for each new file.
constexpr std::uint32_t kFolderEvents = IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ONLYDIR;
constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE;

void watch_file(RegChangeNotification::State& state) {
  state.file_wd = ::inotify_add_watch(state.watch, file_path(state.folder).c_str(), kFileEvents);
}

// A non-blocking inotify descriptor watching the registry's file in `folder`, in `state`; none
// (logged) when it cannot be had. Only the registry's own file wakes a wait: its lock file, which
// every call opens, does not.
void watch_registry_file(RegChangeNotification::State& state, const std::string& folder) {
  state.folder = folder;
  state.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state.watch < 0) {
    log_line(std::string("registry: no change watch, notices look every 20 ms (") + std::strerror(errno) +
             ")");
    return;
  }
  state.folder_wd = ::inotify_add_watch(state.watch, folder.c_str(), kFolderEvents);
  if (state.folder_wd < 0) {
    log_line("registry: no change watch on " + folder + ", notices look every 20 ms (" +
             std::strerror(errno) + ")");
    ::close(state.watch);
    state.watch = -1;
    return;
  }
  watch_file(state);  // none yet when there is no file: its creation in the folder is seen
}

// Takes what the watch of `state` reported: true when the registry's file may have changed. A
// watch whose folder went, or that overflowed, answers true; one whose folder went is closed.
bool registry_file_touched(RegChangeNotification::State& state) {
  if (state.watch < 0) return false;
  bool touched = false, ended = false, replaced = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(state.watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) touched = true;
      if (e->wd == state.folder_wd) {
        if (e->mask & IN_IGNORED) touched = ended = true;
        if (e->len > 0 && std::strcmp(e->name, kFileName) == 0) touched = replaced = true;
      } else if (e->wd == state.file_wd && (e->mask & kFileEvents)) {
        touched = true;
      }
    }
  }
  if (ended) {
    ::close(state.watch);
    state.watch = -1;
  } else if (replaced) {
    watch_file(state);
  }
  return touched;
}

std::expected<std::string, LStatus> fingerprint(Hkey root, const std::vector<std::string>& path, bool subtree,
                                                std::uint32_t filter) {
  return with_hive([&](Hive& hive, bool&) {
    const Key* k = find(hive, root, path);
    if (!k) return std::string(kDeletedKey);
    std::string out;
    describe(*k, subtree, filter, true, out);
    return out;
  });
}

// Whether the key changed since the notice was armed (signalled stays signalled). A registry
// that cannot be read for a moment has not changed (the failure is logged).
bool changed(RegChangeNotification::State& state) {
  if (!state.signalled) {
    const auto now = fingerprint(state.root, state.path, state.subtree, state.filter);
    if (now && *now != state.fingerprint) state.signalled = true;
  }
  return state.signalled;
}

}  // namespace

RegChangeNotification::RegChangeNotification(std::unique_ptr<State> state) : state_(std::move(state)) {}
RegChangeNotification::RegChangeNotification(RegChangeNotification&&) noexcept = default;
RegChangeNotification& RegChangeNotification::operator=(RegChangeNotification&&) noexcept = default;
RegChangeNotification::~RegChangeNotification() = default;

std::expected<RegChangeNotification, LStatus> RegChangeNotification::arm(Hkey key, bool watch_subtree,
                                                                         std::uint32_t filter) {
  const auto h = handle_of(key);
  if (!h) return std::unexpected(kERROR_INVALID_HANDLE);
  auto state = std::make_unique<State>();
  // Watched before the fingerprint is taken, so that no change falls between the two.
  watch_registry_file(*state, machine_folder());
  state->root = h->root;
  state->path = h->path;
  state->subtree = watch_subtree;
  state->filter = filter;
  auto now = fingerprint(h->root, h->path, watch_subtree, filter);
  if (!now) return std::unexpected(now.error());
  if (*now == kDeletedKey) return std::unexpected(kERROR_KEY_DELETED);
  state->fingerprint = std::move(*now);
  return RegChangeNotification(std::move(state));
}

bool RegChangeNotification::wait(std::chrono::milliseconds timeout) {
  RegChangeNotification* const self[] = {this};
  return wait_any(self, timeout).has_value();
}

std::optional<std::size_t> RegChangeNotification::wait_any(std::span<RegChangeNotification* const> notices,
                                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool look = true;
  for (;;) {
    if (look)
      for (std::size_t i = 0; i < notices.size(); ++i)
        if (changed(*notices[i]->state_)) return i;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    std::vector<pollfd> fds;
    for (auto* n : notices)
      if (n->state_->watch >= 0) fds.push_back({n->state_->watch, POLLIN, 0});
    // Without a watch another process changes the file without telling us: look again soon.
    const auto nap = fds.size() == notices.size() ? left : std::min(left, std::chrono::milliseconds(20));
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::int64_t>(nap.count(), INT_MAX)));
    look = ready <= 0 ? fds.size() != notices.size() : false;
    for (auto* n : notices)
      if (registry_file_touched(*n->state_)) look = true;
  }
}

std::vector<std::uint8_t> reg_sz_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (char16_t u : to_utf16(text))
    out.push_back(static_cast<std::uint8_t>(u)), out.push_back(static_cast<std::uint8_t>(u >> 8));
  out.push_back(0), out.push_back(0);
  return out;
}

std::vector<std::uint8_t> reg_dword_bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

namespace standin {

std::optional<std::string> registry_seed_problem(const nlohmann::ordered_json& seed) {
  auto keys = seed_keys(seed);
  if (keys) return std::nullopt;
  return keys.error();
}

LStatus registry_seed(const nlohmann::ordered_json& seed) {
  auto keys = seed_keys(seed);
  if (!keys) return kERROR_INVALID_PARAMETER;
  return status_with_hive([&](Hive& hive, bool& dirty) {
    apply_seed(hive, *keys);
    dirty = true;
    return kERROR_SUCCESS;
  });
}

std::expected<bool, LStatus> registry_seed_fresh(const nlohmann::ordered_json& seed) {
  auto keys = seed_keys(seed);
  if (!keys) return std::unexpected(kERROR_INVALID_PARAMETER);
  return with_hive([&](Hive& hive, bool& dirty) {
    if (file_id(file_path(machine_folder())).ino >= 0) return false;
    apply_seed(hive, *keys);
    dirty = true;
    return true;
  });
}

const nlohmann::ordered_json& registry_default_seed() {
  static const Json seed = {
      {"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
       {{"CurrentBuildNumber", "22631"},
        {"CurrentBuild", "22631"},
        {"DisplayVersion", "23H2"},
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

void registry_refuse_write(Hkey root, std::string_view subkey, std::string_view name, bool refuse) {
  std::lock_guard lock(g_refused_mutex);
  const auto path = split(subkey);
  std::erase_if(g_refused, [&](const RefusedWrite& r) {
    return r.root == root && same_folded(r.name, name) && r.path.size() == path.size() &&
           std::equal(r.path.begin(), r.path.end(), path.begin(),
                      [](const std::string& a, const std::string& b) { return same_folded(a, b); });
  });
  if (refuse) g_refused.push_back({root, path, std::string(name)});
}

void registry_reset() {
  {
    std::lock_guard refused(g_refused_mutex);
    g_refused.clear();
  }
  std::lock_guard guard(g_mutex);
  const std::string folder = machine_folder();
  auto lock = MachineFileLock::take(folder + "/registry.lock", MachineFileLock::Mode::Exclusive);
  std::remove(file_path(folder).c_str());
  g_cached = false;
  g_last_failure.clear();
}

}  // namespace standin
}  // namespace velmoth::platform
