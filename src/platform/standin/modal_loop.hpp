// What a thread's own loop lends a modal loop running on that thread (a pop-up menu's): the
// work waiting in its queue, run between the modal loop's messages, as Windows' modal loops
// dispatch the window messages that carry a program's queued work. Nothing outside
// src/platform/standin/ includes this.
#pragma once

namespace velmoth::platform::standin {

class ModalHost {
 public:
  virtual ~ModalHost() = default;
  // A modal loop starts or ends on the thread: while one runs, work posted to the thread's
  // loop must wake the thread's message wait.
  virtual void enter_modal() = 0;
  virtual void leave_modal() = 0;
  // Runs the work waiting now.
  virtual void run_waiting_work() = 0;
};

// The calling thread's host; null to clear. The host must outlive its registration.
void set_thread_modal_host(ModalHost* host);
ModalHost* thread_modal_host();

}  // namespace velmoth::platform::standin
