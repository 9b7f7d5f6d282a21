/*
 * Converts paths between Windows form and host form, and splits, joins and compares Windows paths
 * as text. Drive C is the host's root; other drives and UNC names live in the folders "drives" and
 * "unc" under the machine folder, and to_windows_path maps those places back. Splitting rests on
 * root_length, which marks the front part that trimming must not cut into. The string_view helpers
 * return views into their input or into storage the caller supplies, so both must outlive the
 * result.
 */
#include "platform/paths.hpp"

#include <cctype>
#include <vector>

#include "base/text.hpp"
#include "platform/standin/internal.hpp"

namespace velmoth::platform {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool has_drive(std::string_view p) {
  return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Drops the "\\?\" prefix ("\\?\UNC\server\share" becomes "\\server\share").
std::string_view strip_verbatim(std::string_view p, std::string& storage) {
  if (p.size() >= 4 && is_sep(p[0]) && is_sep(p[1]) && p[2] == '?' && is_sep(p[3])) {
    std::string_view rest = p.substr(4);
    if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") && is_sep(rest[3])) {
      // The leading "\\" has to be put back in front of the server, so this result can't be a view
      // of the input and is kept in the caller's `storage`.
      storage = "\\\\" + std::string(rest.substr(4));
      return storage;
    }
    return rest;
  }
  return p;
}

// Length of the root: "C:\" 3, "C:" 2, "\\server\share\" up to and with the separator after
// the share, "\" 1, relative 0.
std::size_t root_length(std::string_view p) {
  if (has_drive(p)) return p.size() >= 3 && is_sep(p[2]) ? 3 : 2;
  // "\\srv\share\dir" gives 12: 2 for the leading pair, 4 for "srv\" and 6 for "share\". If the
  // share is missing, the root runs to the end of the text.
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
    std::size_t i = 2;
    for (int part = 0; part < 2; ++part) {
      while (i < p.size() && !is_sep(p[i])) ++i;
      if (i < p.size()) ++i;  // the separator after server, then after share
    }
    return i;
  }
  if (!p.empty() && is_sep(p[0])) return 1;
  return 0;
}

// Dropping empty parts and "." makes "a\\.\b" and "a\b" yield the same list. ".." is kept as a
// part and not resolved.
std::vector<std::string_view> components(std::string_view rest) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    auto part = rest.substr(i, j - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = j + 1;
  }
  return out;
}

std::string slashes_to(std::string_view s, char to) {
  std::string out(s);
  for (char& c : out)
    if (is_sep(c)) c = to;
  return out;
}

// The match has to end at a folder boundary, so "/m/drives2" is not inside "/m/drives". `rest` is
// set only when the result is true.
bool starts_with_folder(std::string_view path, std::string_view folder, std::string_view& rest) {
  if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
  if (path.size() == folder.size()) {
    rest = {};
    return true;
  }
  if (path[folder.size()] != '/') return false;
  rest = path.substr(folder.size() + 1);
  return true;
}

}  // namespace

std::string to_host_path(std::string_view windows_path) {
  std::string storage;
  std::string_view p = strip_verbatim(windows_path, storage);
  if (has_drive(p)) {
    const char drive = ascii_lower(p[0]);
    // Leading separators are removed before the new base is put in front, so "C:foo" and "C:\foo"
    // both become "/foo".
    std::string rest = slashes_to(p.substr(2), '/');
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    if (drive == 'c') return "/" + rest;
    // "D:\a\b" becomes "drives/d/a/b" under the machine folder. The lower-cased letter makes "d:"
    // and "D:" one place.
    std::string base = standin::machine_folder_path() + "/drives/" + std::string(1, drive);
    return rest.empty() ? base : base + "/" + rest;
  }
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
    std::string rest = slashes_to(p.substr(2), '/');
    return standin::machine_folder_path() + "/unc/" + rest;
  }
  return slashes_to(p, '/');  // "\x" is C:'s root; relative stays relative
}

std::string to_windows_path(std::string_view host_path) {
  if (host_path.empty() || host_path[0] != '/') return slashes_to(host_path, '\\');
  const std::string machine = standin::machine_folder_path();
  std::string_view rest;
  if (starts_with_folder(host_path, machine + "/drives", rest) && !rest.empty()) {
    const std::size_t cut = rest.find('/');
    std::string_view letter = rest.substr(0, cut);
    // A name under "drives" that isn't a single letter is no drive; it falls through and gets a
    // "C:" path like other host files.
    if (letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0]))) {
      std::string out(1, ascii_upper(letter[0]));
      out += ":\\";
      if (cut != std::string_view::npos) out += slashes_to(rest.substr(cut + 1), '\\');
      return out;
    }
  }
  if (starts_with_folder(host_path, machine + "/unc", rest) && !rest.empty()) {
    return "\\\\" + slashes_to(rest, '\\');
  }
  // The host path's own first slash becomes the separator after the colon: "/home/x" gives
  // "C:\home\x".
  return "C:" + slashes_to(host_path, '\\');
}

std::string join_path(std::string_view folder, std::string_view name) {
  // A name with its own root or drive replaces the folder, since putting the folder in front would
  // give a path with two roots.
  if (folder.empty() || is_absolute_path(name) || has_drive(name)) return std::string(name);
  std::string out(folder);
  // A bare "C:" gets no separator, because "C:x" is relative to the drive's current folder while
  // "C:\x" starts at its root.
  if (!is_sep(out.back()) && !(out.size() == 2 && has_drive(out))) out += '\\';
  out += name;
  return out;
}

// "C:\a\b" has root 3 and end 6; the last component starts at 5, and dropping its separator cuts
// at 4, giving "C:\a". For "C:\a" the cut stops at the root, giving "C:\". A lone relative name
// gives "".
std::string parent_path(std::string_view path) {
  const std::size_t root = root_length(path);
  std::size_t end = path.size();
  while (end > root && is_sep(path[end - 1])) --end;  // "C:\a\" is "C:\a"
  if (end <= root) return "";                         // a root, or empty: no parent
  std::size_t i = end;
  while (i > root && !is_sep(path[i - 1])) --i;
  // i is just past the separator before the last component (or the root's end).
  std::size_t cut = i;
  while (cut > root && is_sep(path[cut - 1])) --cut;
  return std::string(path.substr(0, cut));
}

// Trailing separators are ignored, so "C:\a\" gives "a"; a bare root gives "".
std::string file_name(std::string_view path) {
  const std::size_t root = root_length(path);
  std::size_t end = path.size();
  while (end > root && is_sep(path[end - 1])) --end;
  std::size_t i = end;
  while (i > root && !is_sep(path[i - 1])) --i;
  std::string_view name = path.substr(i, end - i);
  if (name == "..") return "";
  return std::string(name);
}

// One leading separator is enough, which also covers UNC paths; "C:x" is not absolute.
bool is_absolute_path(std::string_view path) {
  return (has_drive(path) && path.size() >= 3 && is_sep(path[2])) || (!path.empty() && is_sep(path[0]));
}

// "C:\a\.\b\" and "c:/a/b" are the same, but "C:\A" and "C:\a" are not: apart from the drive
// letter, case counts. The roots are compared apart from the components, so "C:a" and "C:\a"
// differ.
bool same_path(std::string_view a, std::string_view b) {
  std::string sa, sb;
  a = strip_verbatim(a, sa);
  b = strip_verbatim(b, sb);
  const std::size_t ra = root_length(a), rb = root_length(b);
  std::string root_a = slashes_to(a.substr(0, ra), '\\'), root_b = slashes_to(b.substr(0, rb), '\\');
  if (has_drive(root_a)) root_a[0] = ascii_upper(root_a[0]);
  if (has_drive(root_b)) root_b[0] = ascii_upper(root_b[0]);
  for (std::string* r : {&root_a, &root_b})  // "\\srv\share\" and "\\srv\share" are one root
    if (r->size() > 2 && r->starts_with("\\\\") && r->back() == '\\') r->pop_back();
  if (root_a != root_b) return false;
  return components(a.substr(ra)) == components(b.substr(rb));
}

}  // namespace velmoth::platform
