// Test controls of the shell's per-app document lists (platform/app_document_lists.hpp): the
// recent and frequent items Windows keeps under each app id, in the order GetList answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmoth::platform::desk::control {

struct DocumentListEntry {
  enum class Kind {
    file,     // a shell item with this file-system path
    link,     // a shell link whose target is this path
    no_path,  // a shell item without a file-system path (a library, a web link)
  };
  Kind kind = Kind::file;
  std::string path;
};

// Replaces the recent (`frequent` false) or frequent list of `app_id` (app ids compare
// without ASCII case, as the shell's do).
void set_document_list(std::string_view app_id, bool frequent, std::vector<DocumentListEntry> entries);
// Every list forgotten; `fail` makes GetList fail for every app id until the next reset.
void reset_document_lists();
void fail_document_lists(bool fail);
// How many times GetList was asked since the last reset (a cache in front of it shows here).
std::size_t document_list_requests();

}  // namespace velmoth::platform::desk::control
