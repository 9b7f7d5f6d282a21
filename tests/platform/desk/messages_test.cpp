// Messages, WinEvent hooks and hot keys on the simulated desktop.
#include <gmock/gmock.h>

#include <cstring>

#include "desk_fixture.hpp"

namespace velmoth::platform::desk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fields of an event that the tests compare; the defaulted equality lets ElementsAre match
// whole entries.
struct Seen {
  std::uint32_t event;
  Hwnd hwnd;
  std::int32_t object;
  bool operator==(const Seen&) const = default;
};

using Messages = DeskTest;

// Records what a hook hears while a window of this process and one of another program go through
// similar changes. The list must hold the other program's events and the pointer's, in the order
// they were caused.
TEST_F(Messages, WinEventsReachTheHookingThreadInOrderAndSkipTheOwnProcess) {
  LoopThread hook_thread;
  std::mutex mu;
  std::vector<Seen> seen;
  std::vector<bool> on_hook_thread;
  const std::thread::id hook_thread_id = hook_thread.run([] { return std::this_thread::get_id(); });
  const HookHandle hook = hook_thread.run([&] {
    // Out-of-context events arrive through the message queue of the thread that set the hook, so
    // the hook is set on the loop thread, which keeps taking messages.
    return set_win_event_hook(
        kEVENT_OBJECT_CREATE, kEVENT_OBJECT_LOCATIONCHANGE,
        [&](HookHandle, std::uint32_t ev, Hwnd h, std::int32_t obj, std::int32_t, std::uint32_t,
            std::uint32_t) {
          std::lock_guard<std::mutex> g(mu);
          seen.push_back({ev, h, obj});
          on_hook_thread.push_back(std::this_thread::get_id() == hook_thread_id);
        },
        0, 0, kWINEVENT_OUTOFCONTEXT | kWINEVENT_SKIPOWNPROCESS);
  });
  ASSERT_NE(hook, 0);

  // The program's own window on its own thread raises nothing for this hook.
  LoopThread own_thread;
  // Creating, showing and moving this window all fall within the hooked range, so the skip flag
  // alone keeps them out of the list.
  const Hwnd own = own_thread.run([] {
    return create_window(WindowSpec{
        "VelMothTest", "bar", kWS_POPUP | kWS_VISIBLE, kWS_EX_TOOLWINDOW, {0, 0, 10, 10}, 0, 0, {}});
  });
  own_thread.run([&] { return set_window_pos(own, 0, 5, 5, 20, 20, kSWP_NOZORDER | kSWP_NOACTIVATE); });

  const Hwnd w = open("C:\\Apps\\a.exe", "A", {0, 0, 100, 100});
  control::move_window(w, {10, 10, 110, 110});
  control::show(w, kSW_HIDE);
  control::move_cursor({300, 300});  // the pointer belongs to no program: heard too
  control::close_window(w);

  hook_thread.run([] { return 0; });  // everything queued before this has been delivered
  std::lock_guard<std::mutex> g(mu);
  // ElementsAre demands the exact count and order, so one event from the own window would fail it.
  // Opening a window that is shown counts as two events, create and then show.
  EXPECT_THAT(seen, ElementsAre(Seen{kEVENT_OBJECT_CREATE, w, kOBJID_WINDOW},
                                Seen{kEVENT_OBJECT_SHOW, w, kOBJID_WINDOW},
                                Seen{kEVENT_OBJECT_LOCATIONCHANGE, w, kOBJID_WINDOW},
                                Seen{kEVENT_OBJECT_HIDE, w, kOBJID_WINDOW},
                                Seen{kEVENT_OBJECT_LOCATIONCHANGE, 0, kOBJID_CURSOR},
                                Seen{kEVENT_OBJECT_DESTROY, w, kOBJID_WINDOW}));
  EXPECT_THAT(on_hook_thread, ::testing::Each(true));
  // A hook has to be removed on the thread that set it.
  EXPECT_TRUE(hook_thread.run([&] { return unhook_win_event(hook); }));
}

// The hook is bound to Explorer's process, and another program's window goes through the same hide
// and show to prove that it stays unheard.
TEST_F(Messages, ProcessBoundHooksHearOnlyThatProcess) {
  const std::uint32_t explorer = control::explorer_pid();
  const Hwnd other = open("C:\\Apps\\a.exe", "A");
  LoopThread t;
  std::atomic<int> explorer_shows{0}, other_events{0};
  const HookHandle hook = t.run([&] {
    // The range takes in both show and hide. For Explorer only the show is counted, so hiding and
    // showing the tray gives 1; for the other window either event would count.
    return set_win_event_hook(
        kEVENT_OBJECT_SHOW, kEVENT_OBJECT_HIDE,
        [&](HookHandle, std::uint32_t ev, Hwnd h, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {
          if (h == other)
            ++other_events;
          else if (ev == kEVENT_OBJECT_SHOW)
            ++explorer_shows;
        },
        explorer, 0, kWINEVENT_SKIPOWNPROCESS);
  });
  ASSERT_NE(hook, 0);
  const Hwnd tray = control::explorer_tray();
  show_window_async(tray, kSW_HIDE);
  show_window_async(tray, kSW_SHOWNA);
  // The asynchronous calls take effect when the tray's own thread gets to them, so that has to
  // happen before the counts mean anything.
  control::settle();
  control::show(other, kSW_HIDE);
  control::show(other, kSW_SHOWNA);
  // A round trip through the loop: events queued before this job reach the callback before the
  // counts are read.
  t.run([] { return 0; });
  EXPECT_EQ(explorer_shows.load(), 1);
  EXPECT_EQ(other_events.load(), 0);
  // A process that does not exist cannot be hooked; the fault switches refuse hooks too.
  EXPECT_EQ(t.run([] {
    return set_win_event_hook(
        3, 3, [](auto...) {}, 12345678u, 0, 0);
  }),
            0);
  control::fault_process_hooks(explorer, true);
  EXPECT_EQ(t.run([&] {
    return set_win_event_hook(
        3, 3, [](auto...) {}, explorer, 0, 0);
  }),
            0);
  // Bound to no process, a hook can still be set, so the fault above covers hooks on Explorer
  // alone. The next switch refuses this kind as well.
  EXPECT_NE(t.run([&] {
    return set_win_event_hook(
        3, 3, [](auto...) {}, 0, 0, 0);
  }),
            0);
  control::fault_win_event_hooks(true);
  EXPECT_EQ(t.run([&] {
    return set_win_event_hook(
        3, 3, [](auto...) {}, 0, 0, 0);
  }),
            0);
}

// Follows a message through its outcomes: answered, refused by a full queue or a missing one,
// timed out by a hung program, and acted on later.
TEST_F(Messages, PostSendAndQuitBetweenThreads) {
  LoopThread t;
  std::atomic<int> copied{0};
  std::string copy_text;
  // Made on the loop thread, so the window's procedure runs there while this thread waits for the
  // answer.
  const Hwnd h = t.run([&] {
    return create_window(
        WindowSpec{"VelMothTest",
                   "target",
                   kWS_POPUP,
                   0,
                   {},
                   0,
                   kHWND_MESSAGE,
                   [&](Hwnd, std::uint32_t msg, std::uint64_t, std::int64_t lp) -> std::int64_t {
                     if (msg == kWM_COPYDATA) {
                       // The sender's memory is good only while the send lasts, so the text is
                       // copied out here.
                       const auto* cd = reinterpret_cast<const CopyData*>(lp);
                       copy_text.assign(static_cast<const char*>(cd->bytes), cd->size);
                       ++copied;
                       return 42;
                     }
                     return 0;
                   }});
  });
  const std::string text = "restart";
  // The size leaves out the terminator, and the structure only points at the text, so both must
  // live until the last send below.
  CopyData cd{1, static_cast<std::uint32_t>(text.size()), text.data()};
  // The send waits for the window procedure, so 42 is its return value and the copied text is
  // complete once this returns.
  EXPECT_EQ(
      send_message_timeout(h, kWM_COPYDATA, 0, reinterpret_cast<std::int64_t>(&cd), kSMTO_ABORTIFHUNG, 5000),
      42);
  EXPECT_EQ(copy_text, "restart");

  // A thread that never takes its messages fills its queue, and then posts fail.
  std::thread([] {
    Msg m;
    // Peeking makes the thread's queue without taking anything from it.
    peek_message(m, 0, 0, 0, kPM_NOREMOVE);
    int posted = 0;
    while (post_thread_message(current_thread_id(), kWM_APP, 0, 0) && posted < 20000) ++posted;
    // Only successful posts are counted, so the 10001st is the one that fails. The bound of 20000
    // in the loop keeps a queue without a limit from running forever.
    EXPECT_EQ(posted, 10000);
    // The last error belongs to the thread, so it is read here and not after the join.
    EXPECT_EQ(last_error(), kERROR_NOT_ENOUGH_QUOTA);
  }).join();

  // A thread without a queue cannot be posted to.
  std::uint32_t bare_tid = 0;
  std::thread([&] { bare_tid = current_thread_id(); }).join();
  EXPECT_FALSE(post_thread_message(bare_tid, kWM_APP, 0, 0));
  EXPECT_EQ(last_error(), kERROR_INVALID_THREAD_ID);

  // A hung program's window makes a send time out; a live one records what it was sent.
  const Hwnd foreign = open("C:\\Apps\\hung.exe", "Hung");
  control::hang_program(get_window_thread_process_id(foreign).process_id, true);
  // No value means that no reply came. This differs from the 0 that the same window answers below,
  // once it is running again.
  EXPECT_EQ(send_message_timeout(foreign, kWM_COPYDATA, 0, reinterpret_cast<std::int64_t>(&cd),
                                 kSMTO_ABORTIFHUNG, 20),
            std::nullopt);
  EXPECT_EQ(last_error(), kERROR_TIMEOUT);
  control::hang_program(get_window_thread_process_id(foreign).process_id, false);
  EXPECT_EQ(send_message_timeout(foreign, kWM_COPYDATA, 0, reinterpret_cast<std::int64_t>(&cd), 0, 20), 0);
  ASSERT_FALSE(control::foreign_messages().empty());
  EXPECT_EQ(control::foreign_messages().back().copy_data,
            std::vector<std::uint8_t>(text.begin(), text.end()));

  // WM_CLOSE to another program: it closes its window once it gets to its messages, and
  // ends with its last window.
  const std::uint32_t pid = get_window_thread_process_id(foreign).process_id;
  // Posting returns before the other program has acted, so the window still exists on the next
  // line and goes only after settle. The process id was read beforehand, since a closed window can
  // no longer be asked for it.
  ASSERT_TRUE(post_message(foreign, kWM_CLOSE, 0, 0));
  EXPECT_TRUE(is_window(foreign));
  control::settle();
  EXPECT_FALSE(is_window(foreign));
  EXPECT_EQ(control::process_image(pid), std::nullopt);
}

TEST_F(Messages, QueueDeliversPostedMessagesThenTimersAndEndsOnQuit) {
  std::vector<std::uint32_t> got;
  // A value that get_message does not return, so the 0 at the end shows that the loop really ran
  // to its quit.
  int rc = -2;
  std::thread worker([&] {
    Msg m;
    peek_message(m, 0, 0, 0, kPM_NOREMOVE);
    // Registering the same name in other letter case gives the same number, from 0xC000 up.
    const std::uint32_t reg = register_window_message("VelMothTrayFast");
    EXPECT_EQ(reg, register_window_message("velmothtrayfast"));
    EXPECT_GE(reg, 0xC000u);
    // Set before the two posts but expected after them: a timer message is produced only when no
    // posted message is waiting.
    const std::uint64_t timer = set_timer(0, 0, 10);
    post_thread_message(current_thread_id(), reg, 0, 0);
    post_thread_message(current_thread_id(), kWM_APP + 1, 0, 0);
    while ((rc = get_message(m)) > 0) {
      // The registered number is chosen at run time, so it is noted as 1 to allow a fixed list to
      // be compared.
      got.push_back(m.message == reg ? 1u : m.message);
      if (m.message == kWM_TIMER) {
        EXPECT_EQ(m.wparam, timer);
        // Stopped at its first tick so that no second one is noted. The quit then makes
        // get_message return 0, with the exit code 3 in wparam.
        kill_timer(0, timer);
        post_quit_message(3);
      }
    }
    EXPECT_EQ(m.wparam, 3u);
  });
  // The worker writes the list and the result without a lock, so they may be read only after it
  // has ended.
  worker.join();
  EXPECT_EQ(rc, 0);
  EXPECT_THAT(got, ElementsAre(1u, kWM_APP + 1, kWM_TIMER));
}

TEST_F(Messages, HotKeyTakenByAnotherProgramFailsToRegister) {
  std::atomic<std::uint64_t> pressed{0};  // before the loop, whose handler writes it until the loop ends
  LoopThread keys;
  // The loop calls this before dispatching a message. For a hot key, wparam carries the id it was
  // registered under, here 1.
  keys.on_message = [&](const Msg& m) {
    if (m.message == kWM_HOTKEY) pressed = m.wparam;
  };
  control::take_hot_key(kMOD_CONTROL | kMOD_ALT, 'B');
  // The no-repeat flag is not part of the combination: this asks with it for one that was taken
  // without it, and is still refused.
  EXPECT_FALSE(keys.run([] { return register_hot_key(0, 1, kMOD_CONTROL | kMOD_ALT | kMOD_NOREPEAT, 'B'); }));
  // Asked on the loop thread, because that is where the registration failed.
  EXPECT_EQ(keys.run([] { return last_error(); }), kERROR_HOTKEY_ALREADY_REGISTERED);
  EXPECT_TRUE(
      keys.run([] { return register_hot_key(0, 1, kMOD_CONTROL | kMOD_SHIFT | kMOD_NOREPEAT, 'B'); }));
  // The same combination twice fails too, even from the same program.
  EXPECT_FALSE(keys.run([] { return register_hot_key(0, 2, kMOD_CONTROL | kMOD_SHIFT, 'B'); }));

  EXPECT_FALSE(control::press_hot_key(kMOD_CONTROL | kMOD_ALT, 'B'));  // the other program's
  EXPECT_TRUE(control::press_hot_key(kMOD_CONTROL | kMOD_SHIFT, 'B'));
  // The press only queues a message for the loop thread, so the handler's write has to be waited
  // for.
  EXPECT_TRUE(eventually([&] { return pressed.load() == 1; }));

  EXPECT_TRUE(keys.run([] { return unregister_hot_key(0, 1); }));
  control::release_hot_key(kMOD_CONTROL | kMOD_ALT, 'B');
  // Succeeds only because both steps before it took effect: id 1 is free again, and the other
  // program has let go of the combination.
  EXPECT_TRUE(keys.run([] { return register_hot_key(0, 1, kMOD_CONTROL | kMOD_ALT, 'B'); }));
}

TEST_F(Messages, InputStateAsTheUserLeftIt) {
  control::move_cursor({40, 50});
  EXPECT_EQ(get_cursor_pos(), (Point{40, 50}));
  control::set_idle_ms(200000);
  // The ticks may move on between the two readings, so the idle time can be longer than what was
  // set but not shorter.
  EXPECT_GE(get_tick_count() - *get_last_input_info(), 200000u);

  // Buttons are physical: with swapped buttons the primary one is the right.
  control::set_swap_buttons(true);
  control::press_button(1, true);
  EXPECT_EQ(get_system_metrics(kSM_SWAPBUTTON), 1);
  // The 0x8000 bit means that the key is down at this moment.
  EXPECT_NE(get_async_key_state(kVK_RBUTTON) & 0x8000, 0);
  EXPECT_EQ(get_async_key_state(kVK_LBUTTON) & 0x8000, 0);

  const Hwnd w = open("C:\\Apps\\a.exe", "A");
  control::set_foreground(w);
  // Thread 0 in the queries below stands for the foreground thread, so the window had to be
  // brought to the front first.
  control::begin_move_size(w);
  EXPECT_EQ(get_gui_thread_info(0)->flags & kGUI_INMOVESIZE, kGUI_INMOVESIZE);
  control::end_move_size(w);
  EXPECT_EQ(get_gui_thread_info(0)->flags & kGUI_INMOVESIZE, 0u);

  // The Windows key going down and coming up again: two inputs, and send_input answers with how
  // many it passed on.
  const std::vector<Input> chord{
      {kINPUT_KEYBOARD, kVK_LWIN, 0, kKEYEVENTF_EXTENDEDKEY, 0, 0},
      {kINPUT_KEYBOARD, kVK_LWIN, 0, kKEYEVENTF_EXTENDEDKEY | kKEYEVENTF_KEYUP, 0, 0}};
  EXPECT_EQ(send_input(chord), 2u);
  control::block_input(true);
  EXPECT_EQ(send_input(chord), 0u);
  // The blocked attempt leaves no trace, so the count stays at the two from the first.
  EXPECT_EQ(control::sent_inputs().size(), 2u);

  control::lock_session();
  EXPECT_EQ(get_cursor_pos(), std::nullopt);  // the secure desktop hides the pointer

  EXPECT_EQ(sh_query_user_notification_state(), kQUNS_ACCEPTS_NOTIFICATIONS);
  control::set_notification_state(kQUNS_PRESENTATION_MODE);
  EXPECT_EQ(sh_query_user_notification_state(), kQUNS_PRESENTATION_MODE);
  control::fail_notification_state(-2147467259);  // E_FAIL
  // A failed query comes back as the error with its own code, so it cannot be mistaken for a
  // state.
  EXPECT_EQ(sh_query_user_notification_state(), std::unexpected(-2147467259));
}

TEST_F(Messages, SessionAndPowerNoticesReachTheRegisteredWindow) {
  // What the loop's handler touches outlives the loop (made first, ended last).
  std::mutex mu;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> got;
  std::vector<std::uint32_t> display;
  LoopThread t;
  t.on_message = [&](const Msg& m) {
    std::lock_guard<std::mutex> g(mu);
    if (m.message == kWM_WTSSESSION_CHANGE || m.message == kWM_POWERBROADCAST ||
        m.message == kWM_DISPLAYCHANGE)
      got.push_back({m.message, m.wparam});
    // The lparam points to the setting only for this kind of broadcast, so the kind is checked
    // before the pointer is followed, and just the value is kept.
    if (m.message == kWM_POWERBROADCAST && m.wparam == kPBT_POWERSETTINGCHANGE)
      display.push_back(reinterpret_cast<const PowerSetting*>(m.lparam)->value);
  };
  // Made on the loop thread, so the notices for this window arrive in that loop and pass through
  // the handler above.
  const Hwnd h = t.run([] {
    return create_window(WindowSpec{"VelMothShellHook", "", kWS_POPUP, 0, {}, 0, 0, {}});
  });
  ASSERT_TRUE(wts_register_session_notification(h));
  ASSERT_TRUE(register_display_state_notification(h));

  control::lock_session();
  control::unlock_session();
  // Each switch of connection brings two notices, first the side that leaves and then the side
  // that arrives. With the lock and the unlock that makes six session notices.
  control::remote_connect();
  EXPECT_EQ(get_system_metrics(kSM_REMOTESESSION), 1);
  control::console_connect();
  control::display_power(0);
  control::resume_from_sleep();
  // Lets the loop work through the notices already queued before the lists are compared.
  t.run([] { return 0; });
  std::lock_guard<std::mutex> g(mu);
  EXPECT_THAT(got, ElementsAre(std::pair{kWM_WTSSESSION_CHANGE, std::uint64_t{kWTS_SESSION_LOCK}},
                               std::pair{kWM_WTSSESSION_CHANGE, std::uint64_t{kWTS_SESSION_UNLOCK}},
                               std::pair{kWM_WTSSESSION_CHANGE, std::uint64_t{kWTS_CONSOLE_DISCONNECT}},
                               std::pair{kWM_WTSSESSION_CHANGE, std::uint64_t{kWTS_REMOTE_CONNECT}},
                               std::pair{kWM_WTSSESSION_CHANGE, std::uint64_t{kWTS_REMOTE_DISCONNECT}},
                               std::pair{kWM_WTSSESSION_CHANGE, std::uint64_t{kWTS_CONSOLE_CONNECT}},
                               std::pair{kWM_POWERBROADCAST, std::uint64_t{kPBT_POWERSETTINGCHANGE}},
                               std::pair{kWM_POWERBROADCAST, std::uint64_t{kPBT_APMRESUMEAUTOMATIC}}));
  // Resuming is a power broadcast too but carries no setting, so the display going off is the one
  // entry here.
  EXPECT_THAT(display, ElementsAre(0u));
  EXPECT_EQ(get_system_metrics(kSM_REMOTESESSION), 0);
}

}  // namespace
}  // namespace velmoth::platform::desk
