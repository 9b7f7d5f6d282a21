/*
 * Rewrites a log line so that addresses, paths, names and credentials become markers.
 * mask_log_line runs its steps on one working string, each reading what the step before it left,
 * so their order matters: quotes and the profile folder are handled while the line is still whole,
 * then mask_pieces splits it at blanks and classifies piece by piece, and the name and length
 * steps see the rejoined result. Key names are judged by key_class, and trim_token takes stray
 * punctuation off a piece before the link and e-mail tests. Nothing is kept between calls.
 */
#include "maint/report_mask.hpp"

#include <array>
#include <vector>

#include "base/text.hpp"

namespace velmoth {
namespace {

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Empty pieces are kept, so two blanks in a row survive a split followed by join_blanks: "a  b"
// gives "a", "" and "b". The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto blank = text.find(' ');
    pieces.push_back(text.substr(0, blank));
    if (blank == std::string_view::npos) return pieces;
    text.remove_prefix(blank + 1);
  }
}

std::string join_blanks(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += ' ';
    out += pieces[i];
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

constexpr std::array<std::string_view, 7> kLinkStarts = {
    "http://", "https://", "file://", "mailto:", "ftp://", "webcal://", "ms-settings:"};
constexpr std::array<std::string_view, 9> kTokenPrefixes = {"sk-",         "sk_",  "pk_", "ghp_", "gho_",
                                                            "github_pat_", "aiza", "xox", "eyj"};

// Expects lower case. A link start also counts right after an "=", so "open=mailto:x" is a link
// although it contains no "://".
bool is_link(std::string_view core) {
  for (const auto start : kLinkStarts) {
    if (core.starts_with(start)) return true;
    for (auto eq = core.find('='); eq != std::string_view::npos; eq = core.find('=', eq + 1))
      if (core.substr(eq + 1).starts_with(start)) return true;
  }
  return contains(core, "://") || contains(core, "www.");
}

bool is_email(std::string_view core) {
  const auto at = core.find('@');
  return at != std::string_view::npos && at != 0 && contains(core.substr(at + 1), ".");
}

// Two backslashes in a row are enough. Otherwise a drive letter must not follow a letter or digit:
// "(c:/x" matches at index 1, while "abc:/x" does not. Writing the bound as i + 2 < size keeps
// texts shorter than three bytes from wrapping the unsigned size.
bool is_path(std::string_view lower) {
  if (contains(lower, "\\\\")) return true;
  for (std::size_t i = 0; i + 2 < lower.size(); ++i) {
    if (!ascii_letter(lower[i]) || lower[i + 1] != ':' || (lower[i + 2] != '/' && lower[i + 2] != '\\'))
      continue;
    if (i == 0 || !ascii_alnum(lower[i - 1])) return true;
  }
  return false;
}

// The piece trimmed to its first and last ASCII letter or digit, in lower case.
std::string word_of(std::string_view piece) {
  std::size_t b = 0, e = piece.size();
  while (b < e && !ascii_alnum(piece[b])) ++b;
  while (e > b && !ascii_alnum(piece[e - 1])) --e;
  return ascii_lower(piece.substr(b, e - b));
}

// Both a digit and a letter are required, so a long plain word or a long number stays readable.
// One character outside letters, digits, "_" and "-" rules the word out.
bool is_long_mixed(std::string_view word) {
  if (word.size() < 24) return false;
  bool digit = false, letter = false;
  for (const char c : word) {
    if (!ascii_alnum(c) && c != '_' && c != '-') return false;
    digit |= ascii_digit(c);
    letter |= ascii_letter(c);
  }
  return digit && letter;
}

// Step 5: the pieces. Answers the masked line.
std::string mask_pieces(std::string_view line) {
  std::vector<std::string> out;
  for (const std::string_view piece : split_blanks(line)) {
    const std::string lower = ascii_lower(piece);
    // A view into `lower`, which therefore has to stay alive for the whole pass.
    const std::string_view core = trim_token(lower);
    if (is_link(core)) {
      out.emplace_back("<url>");
      continue;
    }
    if (is_email(core)) {
      out.emplace_back("<email>");
      continue;
    }
    if (is_path(lower)) {
      out.emplace_back("<path>");
      break;
    }
    // Needs a value in the same piece; "title:" alone falls through to the next test. The
    // separator is written as "=" either way, so "token:abc" becomes "token=<hidden>". A text
    // value may run on over blanks and ends the line, while a secret hides just its piece.
    if (const auto sep = piece.find_first_of("=:"); sep != std::string_view::npos && sep + 1 < piece.size()) {
      const std::string_view key = piece.substr(0, sep);
      const KeyClass kind = key_class(key);
      if (kind != KeyClass::ordinary) {
        out.push_back(std::string(key) + "=<hidden>");
        if (kind == KeyClass::text) break;
        continue;
      }
    }
    // Here the value sits in the pieces that follow, and how many belong to it is unknown, so one
    // marker stands for all the rest.
    if (piece.ends_with(':')) {
      std::string_view bare = core;
      while (bare.ends_with(':')) bare.remove_suffix(1);
      if (key_class(bare) != KeyClass::ordinary) {
        out.emplace_back(piece);
        out.emplace_back("<hidden>");
        break;
      }
    }
    const std::string word = word_of(piece);
    bool token = false;
    // The length floor leaves short words alone that merely start like a token, such as "sk-1".
    // The prefixes are in lower case because word_of lowers the word.
    if (word.size() >= 10)
      for (const auto prefix : kTokenPrefixes) token |= word.starts_with(prefix);
    if (token || is_long_mixed(word)) {
      out.emplace_back("<key>");
      continue;
    }
    if (lower == "bearer") {
      out.emplace_back("bearer <key>");
      break;
    }
    out.emplace_back(piece);
  }
  return join_blanks(out);
}

// Every occurrence of `part` (ASCII lower case) in `line`, compared in ASCII lower case, replaced
// by `marker`, scanning on after each marker.
std::string replace_ignoring_case(std::string line, std::string_view part, std::string_view marker) {
  std::size_t from = 0;
  for (;;) {
    const auto at = ascii_lower(line).find(part, from);
    if (at == std::string::npos) return line;
    line.replace(at, part.size(), marker);
    // Going on behind the marker keeps the loop finite: a name "user" would otherwise be found
    // again inside "<user>". An empty `part` would match everywhere; the caller passes at least 3
    // bytes.
    from = at + marker.size();
  }
}

}  // namespace

std::string_view trim_token(std::string_view text) {
  const auto keep = [](char c) { return ascii_alnum(c) || c == '/' || c == ':' || c == '\\'; };
  while (!text.empty() && !keep(text.front())) text.remove_prefix(1);
  while (!text.empty() && !keep(text.back())) text.remove_suffix(1);
  return text;
}

// Text names must match whole, so "context" stays ordinary; secret names match by their ending, so
// "api_key" and "apikey" both count.
KeyClass key_class(std::string_view key) {
  const std::string k = ascii_lower(key);
  for (const std::string_view t : {"title", "text", "msg", "message", "body", "subject"})
    if (k == t) return KeyClass::text;
  for (const std::string_view s :
       {"key", "token", "secret", "password", "auth", "authorization", "city", "pass"})
    if (k.ends_with(s)) return KeyClass::secret;
  return KeyClass::ordinary;
}

std::string mask_log_line(std::string_view input, std::string_view profile) {
  std::string line(input);
  // 1. Wake counts name who woke.
  if (contains(line, " WAKES ")) {
    std::vector<std::string> kept;
    for (const auto piece : split_blanks(line))
      if (!piece.starts_with("who.")) kept.emplace_back(piece);
    line = join_blanks(kept);
  }
  // 2. Dropped files.
  if (const auto drop = line.find("drop: "); drop != std::string::npos) {
    // 6 is the length of "drop: ".
    const auto start = drop + 6;
    if (const auto end = line.find(" not opened in ", start); end != std::string::npos)
      line.replace(start, end - start, "<file>");
  }
  // 3. Quoted text.
  {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c != '"' && c != '`') {
        out += c;
        continue;
      }
      out += c;
      out += "<text>";
      // Only the same character closes a quote, so a backquote inside double quotes is part of the
      // hidden text. Moving i to the closing quote lets the loop go on right behind it.
      const auto close = line.find(c, i + 1);
      if (close == std::string::npos) break;
      out += c;
      i = close;
    }
    line = std::move(out);
  }
  // 4. The profile folder.
  {
    const std::string lower_profile = ascii_lower(profile);
    std::string slashed = lower_profile;
    for (char& c : slashed)
      if (c == '\\') c = '/';
    // The log may write the folder with either slash, so both forms are looked for.
    for (const std::string& form : {lower_profile, slashed}) {
      // Skips an empty profile, which would be found at position 0 and cut the whole line, and a
      // bare drive root such as "c:\".
      if (form.size() <= 3) continue;
      if (const auto at = ascii_lower(line).find(form); at != std::string::npos)
        line = line.substr(0, at) + "<path>";
    }
  }
  // 5. The pieces.
  line = mask_pieces(line);
  // 6. The user's name.
  {
    std::string_view name = profile;
    // The last folder of the profile serves as the user's name. For "C:\Users\abc de" the parts
    // are "abc", which is replaced, and "de", which is too short: replacing it would break up
    // ordinary words.
    if (const auto cut = name.find_last_of("\\/"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::size_t i = 0;
    while (i < name.size()) {
      while (i < name.size() && is_white_space(static_cast<char32_t>(static_cast<unsigned char>(name[i]))))
        ++i;
      std::size_t j = i;
      while (j < name.size() && !is_white_space(static_cast<char32_t>(static_cast<unsigned char>(name[j]))))
        ++j;
      if (j - i >= 3)
        line = replace_ignoring_case(std::move(line), ascii_lower(name.substr(i, j - i)), "<user>");
      i = j;
    }
  }
  // 7. At most 300 characters.
  std::u32string chars = to_utf32(line);
  // Counted in code points, so the cut cannot fall inside a UTF-8 sequence, and done last because
  // markers change the length.
  if (chars.size() > 300) {
    chars.resize(300);
    line = from_utf32(chars);
  }
  return line;
}

}  // namespace velmoth
