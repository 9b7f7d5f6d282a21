// Job objects, in the shape of CreateJobObject, AssignProcessToJobObject and TerminateJobObject:
// a group of processes that can be ended together, the processes they start included.
//
// Stand-in: a job is a set of process groups. A process to be assigned must lead a process
// group of its own, so it is started with CREATE_NEW_PROCESS_GROUP (process.hpp); assigning a
// process that does not lead its own group fails. Ending the job ends every process of those
// groups, what they started meanwhile included. A process that leaves the group (a new
// session, setsid) escapes the job, as a breakaway would on Windows.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace velmoth::platform {

// Move-only. Dropping it closes the handle and ends nothing (no kill-on-close limit).
class JobObject {
 public:
  // CreateJobObjectW(no security attributes, no name), default limits.
  static std::expected<JobObject, std::string> create();

  JobObject(JobObject&&) noexcept = default;
  JobObject& operator=(JobObject&&) noexcept = default;
  JobObject(const JobObject&) = delete;
  JobObject& operator=(const JobObject&) = delete;
  ~JobObject() = default;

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
};

}  // namespace velmoth::platform
