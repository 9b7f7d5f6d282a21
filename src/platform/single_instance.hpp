// One running instance per user: the first start owns a per-user hand-over point (on Windows
// the marker window of the shell, on the stand-in a Unix socket in the user's run folder); a
// later start hands its argument list and working folder to it and ends.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmoth::platform {

// Called on a listener thread with the second start's arguments (element 0 its executable)
// and working folder.
using SecondLaunchHandler = std::function<void(std::vector<std::string> args, std::string working_folder)>;

class InstanceOwner {
 public:
  virtual ~InstanceOwner() = default;
};

enum class InstanceClaim {
  Owner,       // this process is the instance; hand-overs reach the handler
  HandedOver,  // another instance runs and took the arguments; end with exit code 0
  NotTaken,    // another instance runs but refused the arguments or did not answer in time;
               // `reason` says which, and the start ends with a non-zero exit code
  NoInstance,  // (hand_over_to_instance only) none runs, or the one running ended meanwhile
};

struct InstanceResult {
  InstanceClaim claim = InstanceClaim::Owner;
  std::unique_ptr<InstanceOwner> owner;  // set for Owner; the hand-over point lives as long as it
  std::string reason;                    // set for NotTaken
};

// Claims the instance named `id` (the bundle identifier) for this user, or hands `args` and
// `working_folder` to the instance that holds it. The instance serves its peers side by side,
// each within a short deadline and a size bound, so a silent or slow peer holds nobody else.
// An instance that is ending (it holds its claim but takes no hand-over any more) is waited
// for, 15 s at most, and then claimed.
std::expected<InstanceResult, std::string> claim_single_instance(const std::string& id,
                                                                 const std::vector<std::string>& args,
                                                                 const std::string& working_folder,
                                                                 SecondLaunchHandler on_second_launch);

// Hands `args` and `working_folder` to the running instance and never becomes the instance
// itself (a start that only asks the instance something): HandedOver when it took them,
// NoInstance when none runs or the one running ends within 15 s without taking them (it was
// ending), NotTaken when it refused them or stays without answering.
std::expected<InstanceResult, std::string> hand_over_to_instance(const std::string& id,
                                                                 const std::vector<std::string>& args,
                                                                 const std::string& working_folder);

// True when an instance named `id` holds its hand-over point now.
bool single_instance_exists(const std::string& id);

// The process's working folder (host path).
std::string current_working_folder();

}  // namespace velmoth::platform
