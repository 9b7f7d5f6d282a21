// Job objects, in the shape of CreateJobObject, AssignProcessToJobObject and TerminateJobObject:
// a group of processes that can be ended together, the processes they start included.
//
// Stand-in: a job is a set of process groups and sessions. A process to be assigned must lead
// a process group of its own, so it is started with CREATE_NEW_PROCESS_GROUP (process.hpp), or
// a session of its own (a process attached to a pseudo console, pseudo_console.hpp); assigning
// a process that leads neither fails. Ending the job ends every process of those groups, and
// every process of those sessions (a walk of /proc, repeated until none is left), what they
// started meanwhile included; the processes of a session report the job's exit code, those of a
// group that they were killed (128 + 9). A process that
// leaves the group or session (a new session, setsid) escapes the job, as a breakaway would on
// Windows.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kJOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE = 0x00002000;

// Move-only. Dropping it closes the handle and ends nothing, unless the kill-on-close limit is
// set: then it ends the job as terminate(0) would (on Windows the code is unspecified).
class JobObject {
 public:
  // CreateJobObjectW(no security attributes, no name), default limits.
  static std::expected<JobObject, std::string> create();

  JobObject(JobObject&& other) noexcept;
  JobObject& operator=(JobObject&& other) noexcept;
  JobObject(const JobObject&) = delete;
  JobObject& operator=(const JobObject&) = delete;
  ~JobObject();

  // SetInformationJobObject(JobObjectExtendedLimitInformation) with only these limit flags
  // (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE is the one the stand-in knows). Always succeeds.
  bool set_limit_flags(std::uint32_t flags);

  // AssignProcessToJobObject: false (with nothing assigned) when the process has ended or
  // cannot join.
  bool assign(Process& process);
  // TerminateJobObject: ends every process of the job; on Windows `exit_code` is what the
  // ended processes report (the stand-in's report that they were killed). False when the job
  // had no process left to end.
  bool terminate(std::uint32_t exit_code = 1);

 private:
  JobObject() = default;
  std::vector<ProcessId> groups_;
  std::vector<ProcessId> sessions_;
  std::uint32_t limits_ = 0;
};

}  // namespace velmoth::platform
