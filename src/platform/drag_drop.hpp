// Shell items handed to other programs: an array of shell items made from item ID lists
// (SHCreateShellItemArrayFromIDLists), its data object (BindToHandler with BHID_DataObject),
// which carries CF_HDROP and the shell's ID-list format, and a drag and drop of a data object
// (SHDoDragDrop) that is modal on the calling thread until the user drops or cancels.
//
// Stand-in: the drag is answered by the person at the desk (standin/drag_drop_control.hpp): a
// drop on a named target with an effect, or a cancel; the drag's source window and paths are
// recorded. While it waits, the thread's window messages and its own loop's queued work are
// served, as the pop-up menu's modal loop does.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/com.hpp"
#include "platform/shell.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kDROPEFFECT_NONE = 0;
inline constexpr std::uint32_t kDROPEFFECT_COPY = 1;
inline constexpr std::uint32_t kDROPEFFECT_MOVE = 2;
inline constexpr std::uint32_t kDROPEFFECT_LINK = 4;

inline constexpr HResult kDRAGDROP_S_DROP = 0x00040100;
inline constexpr HResult kDRAGDROP_S_CANCEL = 0x00040101;

// IShellItemArray over the items of some ID lists.
class ShellItemArray {
 public:
  explicit ShellItemArray(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  // BindToHandler(no bind context, BHID_DataObject, IID_IDataObject).
  std::expected<std::shared_ptr<DataObject>, HResult> data_object() const;
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

// SHCreateShellItemArrayFromIDLists: E_INVALIDARG for an empty list.
std::expected<ShellItemArray, HResult> sh_create_shell_item_array_from_id_lists(
    const std::vector<ItemIdList>& lists);

// SHDoDragDrop(source window, data object, no drop source of its own, allowed effects,
// &effect): DRAGDROP_S_DROP with the effect the target took, DRAGDROP_S_CANCEL (effect
// DROPEFFECT_NONE), or an error.
HResult sh_do_drag_drop(Hwnd source, const std::shared_ptr<DataObject>& object, std::uint32_t allowed,
                        std::uint32_t* effect);

}  // namespace velmoth::platform
