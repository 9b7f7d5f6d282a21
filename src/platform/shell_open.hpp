// Handing an address to the system's default handler (ShellExecute "open" of a URL).
#pragma once

#include <string>
#include <vector>

namespace velmoth::platform {

// Opens the address with the system's handler. The stand-in records the address (tests read
// the record) and logs it; no program is started.
void shell_open_url(const std::string& url);

// The addresses handed over so far in this process, oldest first.
std::vector<std::string> shell_opened_urls();

}  // namespace velmoth::platform
