// The masking of log lines for a problem report: every line copied into a report passes through
// mask_log_line, which replaces links, e-mail addresses, paths, keys and quoted or titled text
// with markers ("<url>", "<email>", "<path>", "<key>", "<hidden>", "<text>", "<file>", "<user>").
#pragma once

#include <string>
#include <string_view>

namespace velmoth {

// Strips from both ends every character that is not an ASCII letter or digit, "/", ":" or "\".
std::string_view trim_token(std::string_view text);

enum class KeyClass { ordinary, text, secret };
// In ASCII lower case: text for title, text, msg, message, body, subject; secret for a name
// ending in key, token, secret, password, auth, authorization, city or pass.
KeyClass key_class(std::string_view key);

// One log line masked, `profile` being USERPROFILE (empty when unset), in this order: " WAKES "
// lines lose their "who." pieces; the file between "drop: " and " not opened in " becomes
// "<file>"; quoted text ("..." or `...`) becomes "<text>" (an unclosed quote drops the rest);
// the line is cut at the profile folder ("<path>"); each blank-separated piece is masked
// (links, e-mail addresses, paths, key=value of text and secret keys, "key:" of such keys, known
// token prefixes, long mixed tokens, "bearer"; a path, a text key, a "key:" and "bearer" end the
// line); the parts of the user's name of 3 bytes or more become "<user>"; at most 300 characters
// remain.
std::string mask_log_line(std::string_view line, std::string_view profile);

}  // namespace velmoth
