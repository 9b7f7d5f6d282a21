/*
 * Lets the user choose a picture in the shell's file dialog and hands its bytes to the page that
 * asked. The command handler moves the reply out of the call and starts a blocking task, so the
 * modal dialog does not hold up the handler's thread. In that task the dialog yields a path, the
 * file is read up to the size limit, and the reply gets either the bytes or an error text.
 */
#include "apps/icon_pick.hpp"

#include <memory>

#include "base/text.hpp"
#include "core/runtime.hpp"
#include "platform/com.hpp"
#include "platform/file_dialog.hpp"
#include "platform/files.hpp"

namespace velmoth {
namespace {

const std::string kCancel = "cancel";

// The chosen file's path, or none when the dialog was cancelled or failed.
std::optional<std::string> choose_file(platform::Hwnd owner) {
  using namespace platform;
  auto dialog = create_file_open_dialog();
  if (!dialog || !*dialog) return std::nullopt;
  FileOpenDialog& d = **dialog;
  // These flags are added to the dialog's own defaults and replace them only when the defaults
  // cannot be read.
  const std::uint32_t wanted = kFOS_FORCEFILESYSTEM | kFOS_FILEMUSTEXIST;
  const auto options = d.get_options();
  (void)d.set_options(options ? *options | wanted : wanted);
  (void)d.set_title(u"Choose an icon");
  (void)d.set_ok_button_label(u"Use");
  const FileTypeSpec types[] = {{u"Pictures", u"*.png;*.ico;*.svg;*.jpg;*.jpeg;*.webp"}};
  (void)d.set_file_types(types);
  if (!succeeded(d.show(owner))) return std::nullopt;
  auto path = d.result_display_name(kSIGDN_FILESYSPATH);
  if (!path) return std::nullopt;
  return from_utf16_lossy(*path);
}

}  // namespace

std::expected<Bytes, std::string> pick_icon_file(platform::Hwnd owner) {
  // Only a successful initialisation may be paired with an uninitialise. The dialog object lives
  // inside choose_file, so it is released before COM is closed.
  const bool com = platform::succeeded(platform::co_initialize_ex(platform::kCOINIT_APARTMENTTHREADED));
  const auto path = choose_file(owner);
  if (com) platform::co_uninitialize();
  if (!path) return std::unexpected(kCancel);

  // The user's choice: a link is followed, but only a regular file within the bound is read.
  auto bytes = platform::read_file(*path, kMaxPickedFile, platform::Links::Follow);
  if (!bytes && bytes.error().kind == platform::FileErrorKind::TooLarge)
    return std::unexpected(std::string("too big"));
  if (!bytes) return std::unexpected(std::move(bytes.error().message));
  return Bytes(bytes->begin(), bytes->end());
}

void install_icon_pick_command(CommandHandlers& h, std::function<platform::Hwnd()> owner) {
  h.icon_custom_pick = [owner = std::move(owner)](Call& call, IconCustomPickArgs&) -> Outcome {
    // A dialog task that never runs answers "cancel", as the pages read any failure.
    struct Held {
      ReplyHandle reply;
      ~Held() {
        if (reply.pending()) reply.answer_error(kCancel);
      }
    };
    // The task shares ownership, so the destructor answers once, when the last holder goes, and
    // only if nothing answered before.
    auto held = std::make_shared<Held>();
    held->reply = call.take_reply();
    const platform::Hwnd top = owner ? owner() : 0;
    spawn_blocking([held, top] {
      auto picked = pick_icon_file(top);
      if (picked)
        held->reply.answer_bytes(std::move(*picked));
      else
        held->reply.answer_error(std::move(picked.error()));
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
