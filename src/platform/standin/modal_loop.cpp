/*
 * Keeps one modal host pointer per thread, null until set, without owning it.
 */
#include "platform/standin/modal_loop.hpp"

namespace velmoth::platform::standin {
namespace {
thread_local ModalHost* t_host = nullptr;
}

void set_thread_modal_host(ModalHost* host) { t_host = host; }
ModalHost* thread_modal_host() { return t_host; }

}  // namespace velmoth::platform::standin
