// Voice notes on disk: naming, the open recording, finishing without replacing, recovery of
// unfinished recordings, reading back, and the folder's resolution from config.json.
#include "shelf/voice_notes.hpp"

#include <filesystem>

#include "platform/env.hpp"
#include "platform/file_dialog.hpp"
#include "platform/standin/file_dialog_control.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/standin/volumes_control.hpp"
#include "shelf_fixture.hpp"

namespace velmoth::test {
namespace {

namespace fs = std::filesystem;

// Runs the voice note commands through the dispatcher against a notes folder under the test
// machine's user profile. A recording goes from rec_begin, which opens a .part file, through
// rec_chunk to rec_finish, which gives the file its final name; rec_abort deletes it and
// rec_recover finishes files left behind. One recording is open at a time and is kept in process
// state, as is the scripted free space, so both are reset before and after a test.
class VoiceNotesTest : public ShelfTest {
 protected:
  VoiceNotesTest() {
    fs::create_directories(machine.host("User"));
    // The profile has to be set before init_environment, so that the Documents folder is found
    // under the test machine.
    platform::set_env("USERPROFILE", machine.host("User"));
    platform::init_environment();
    shelf::reset_voice_notes_for_tests();
    platform::standin::set_free_space('C', std::nullopt);
    change_handlers([](CommandHandlers& h) {
      // Copies for the shelf run on a detached thread, so rec_shelf replies before its copy is
      // done. Returning true reports that the thread was started.
      shelf::install_shelf_commands(h, {[](std::function<void()> work) {
                                      std::thread(std::move(work)).detach();
                                      return true;
                                    }});
      shelf::install_voice_note_commands(h);
    });
  }
  ~VoiceNotesTest() override {
    shelf::reset_voice_notes_for_tests();
    platform::standin::set_free_space('C', std::nullopt);
  }

  // A path on the host for the default folder, valid while config.json names no other.
  std::string notes(const std::string& rel = "") const {
    const std::string dir = machine.host("User/Documents/Larkspan/Recordings");
    return rel.empty() ? dir : dir + "/" + rel;
  }
  // Audio travels as the raw request body and not as JSON arguments, so call cannot be used.
  // caught has to live until the reply is in, which the wait ensures.
  Reply chunk(const std::string& bytes) {
    Caught caught;
    Invoke inv = request("rec_chunk", Json(nullptr), caught, "top");
    inv.request.body = Bytes(bytes.begin(), bytes.end());
    dispatcher->handle_invoke(std::move(inv));
    return caught.wait();
  }
  Reply begin(const std::string& stamp, const std::string& ext = "m4a") {
    return call("rec_begin", {{"stamp", stamp}, {"ext", ext}}, "top");
  }
  void set_config(const Json& cfg) { write_host(data("config.json"), cfg.dump()); }
};

TEST_F(VoiceNotesTest, BeginNamesTheNoteAndCountsPartFilesAsTaken) {
  // The reply is the final name, while the file on disk carries .part until the recording is
  // finished.
  EXPECT_EQ(json_of(begin("2026-11-16 12.15")), Json("Note 2026-11-16 12.15.m4a"));
  EXPECT_TRUE(fs::exists(notes("Note 2026-11-16 12.15.m4a.part")));
  // Each new begin abandons the recording before it but leaves its .part, which still takes the
  // name. Hence 2 and then 3.
  EXPECT_EQ(json_of(begin("2026-11-16 12.15")), Json("Note 2026-11-16 12.15 2.m4a"));
  EXPECT_EQ(json_of(begin("2026-11-16 12.15")), Json("Note 2026-11-16 12.15 3.m4a"));
}

TEST_F(VoiceNotesTest, StampAndExtChecks) {
  struct Case {
    std::string stamp, ext, answer;
  };
  // Spaces around a stamp are trimmed before it is checked. Up to 32 characters pass and 33 do
  // not; the characters taken here are digits, spaces, dots and dashes. The extension must be m4a
  // or webm in lower case.
  const std::vector<Case> cases = {
      {" 2026", "m4a", "Note 2026.m4a"},
      {"12.15", "webm", "Note 12.15.webm"},
      {"1-2-3", "m4a", "Note 1-2-3.m4a"},
      {std::string(32, '7'), "m4a", "Note " + std::string(32, '7') + ".m4a"},
      {"", "m4a", "stamp"},
      {"   ", "m4a", "stamp"},
      {std::string(33, '7'), "m4a", "stamp"},
      {"12:15", "m4a", "stamp"},
      {"2026_01", "m4a", "stamp"},
      {"2026\xC3\xA9", "m4a", "stamp"},
      {"12:15", "mp3", "stamp"},  // the stamp is checked first
      {"1", "M4A", "ext"},
      {"1", "mp3", "ext"},
      {"1", "ogg", "ext"},
      {"1", "", "ext"},
  };
  for (const auto& c : cases) {
    const Reply r = begin(c.stamp, c.ext);
    // Folds both kinds of reply into one string, so a case can expect either a name or an error
    // code.
    const std::string got = std::holds_alternative<Json>(r) ? json_of(r).get<std::string>() : error_of(r);
    EXPECT_EQ(got, c.answer) << "stamp '" << c.stamp << "' ext '" << c.ext << "'";
  }
}

TEST_F(VoiceNotesTest, ChunksFinishAndTheRefusedBeginAbandons) {
  EXPECT_EQ(error_of(chunk("x")), "none");
  // JSON arguments are not a body. The answer is body although no recording is open, so the body
  // is checked first.
  EXPECT_EQ(error_of(call("rec_chunk", Json::object(), "top")), "body");
  ASSERT_EQ(json_of(begin("1")), Json("Note 1.m4a"));
  EXPECT_EQ(json_of(chunk("abc")), Json(nullptr));
  EXPECT_EQ(json_of(chunk("defgh")), Json(nullptr));
  const Json done = json_of(call("rec_finish", Json::object(), "top"));
  // bytes is the total over the chunks, 3 + 5 = 8.
  EXPECT_EQ(done, (Json{{"name", "Note 1.m4a"}, {"bytes", 8}}));
  EXPECT_EQ(read_host(notes("Note 1.m4a")), "abcdefgh");
  EXPECT_EQ(error_of(call("rec_finish", Json::object(), "top")), "none");

  // A refused begin still abandons the open recording; its .part stays behind.
  ASSERT_EQ(json_of(begin("2")), Json("Note 2.m4a"));
  EXPECT_EQ(error_of(begin("12:15")), "stamp");
  EXPECT_EQ(error_of(chunk("x")), "none");
  EXPECT_TRUE(fs::exists(notes("Note 2.m4a.part")));
  // Once abandoned, Note 2 counts as a partial that recovery could finish.
  EXPECT_EQ(json_of(call("rec_partials", Json::object(), "top")), Json(1));

  // Abort deletes the open recording's file; with none open it does nothing.
  ASSERT_EQ(json_of(begin("3")), Json("Note 3.m4a"));
  EXPECT_EQ(json_of(call("rec_abort", Json::object(), "top")), Json(nullptr));
  EXPECT_FALSE(fs::exists(notes("Note 3.m4a.part")));
  EXPECT_EQ(json_of(call("rec_abort", Json::object(), "top")), Json(nullptr));
  // Abort concerns the open recording alone; an abandoned .part is not touched.
  EXPECT_TRUE(fs::exists(notes("Note 2.m4a.part")));
}

TEST_F(VoiceNotesTest, AFileMadeUnderTheNotesNameDuringTheRecordingIsNeverReplaced) {
  ASSERT_EQ(json_of(begin("2026-11-16 12.15")), Json("Note 2026-11-16 12.15.m4a"));
  ASSERT_EQ(json_of(chunk("audio")), Json(nullptr));
  // The name was free at begin and is taken now, so rec_finish has to look for a free name again
  // and moves on to 2.
  write_host(notes("Note 2026-11-16 12.15.m4a"), "someone else's");
  const Json done = json_of(call("rec_finish", Json::object(), "top"));
  EXPECT_EQ(done["name"], "Note 2026-11-16 12.15 2.m4a");
  EXPECT_EQ(read_host(notes("Note 2026-11-16 12.15.m4a")), "someone else's");
  EXPECT_EQ(read_host(notes("Note 2026-11-16 12.15 2.m4a")), "audio");
}

TEST_F(VoiceNotesTest, RecoveryFinishesOnlyUnfinishedNotes) {
  fs::create_directories(notes());
  write_host(notes("Note A.m4a.part"), "a");
  write_host(notes("Note B.webm.part"), "b");
  write_host(notes("x.txt.part"), "x");
  write_host(notes(".hidden.m4a.part"), "h");
  fs::create_directories(notes("Note C.m4a.part"));
  ASSERT_EQ(json_of(begin("9")), Json("Note 9.m4a"));  // the open recording's own .part
  // A and B count. x.txt is no note type, the hidden file starts with a dot, Note C is a folder,
  // and Note 9 is still being recorded, so finishing it here would pull the file from under the
  // recorder.
  EXPECT_EQ(json_of(call("rec_partials", Json::object(), "top")), Json(2));
  EXPECT_EQ(json_of(call("rec_recover", Json::object(), "top")), (Json{"Note A.m4a", "Note B.webm"}));
  EXPECT_EQ(read_host(notes("Note A.m4a")), "a");
  for (const char* left : {"x.txt.part", ".hidden.m4a.part", "Note C.m4a.part", "Note 9.m4a.part"})
    EXPECT_TRUE(fs::exists(notes(left))) << left;
  EXPECT_EQ(json_of(call("rec_partials", Json::object(), "top")), Json(0));

  write_host(notes("Note A.m4a.part"), "again");
  // Recovery picks a free name as finishing does, so the earlier Note A stays. The braces make the
  // expected value an array of one name, not a string.
  EXPECT_EQ(json_of(call("rec_recover", Json::object(), "top")), Json{"Note A 2.m4a"});
  EXPECT_EQ(read_host(notes("Note A.m4a")), "a");
  EXPECT_EQ(read_host(notes("Note A 2.m4a")), "again");
}

TEST_F(VoiceNotesTest, ReadRefusesBadNamesMissingNotesAndTooBigFiles) {
  fs::create_directories(notes());
  // Separators, a drive colon, a missing stem and a foreign extension are refused, as is a name of
  // 116 + 4 = 120 characters. None of these files exists, so the answer name shows that the check
  // comes before the lookup, in all three commands.
  for (const std::string& name : std::vector<std::string>{"..\\x.m4a", "a/b.m4a", "c:x.m4a", ".m4a", "x.mp3",
                                                          std::string(116, 'n') + ".m4a"}) {
    EXPECT_EQ(error_of(call("rec_read", {{"name", name}}, "top")), "name") << name;
    EXPECT_EQ(error_of(call("rec_shelf", {{"name", name}}, "top")), "name") << name;
    EXPECT_EQ(error_of(call("rec_show", {{"name", name}}, "top")), "name") << name;
  }
  EXPECT_EQ(error_of(call("rec_read", {{"name", "Note 9.m4a"}}, "top")), "missing");
  // A link that leads out of the folder is not the folder's note.
  write_host(machine.host("outside.m4a"), "secret");
  // The link's own name is valid, so the refusal has to come from where it leads. The answer is
  // the same as for a note that does not exist.
  fs::create_symlink(machine.host("outside.m4a"), notes("Note L.m4a"));
  EXPECT_EQ(error_of(call("rec_read", {{"name", "Note L.m4a"}}, "top")), "missing");

  {
    // Seeking to the limit less one and writing a single byte makes a file of exactly
    // kRecReadLimit bytes without writing the rest.
    std::ofstream f(notes("Note big.m4a"), std::ios::binary);
    f.seekp(static_cast<std::streamoff>(shelf::kRecReadLimit) - 1);
    f.put('z');
  }
  const Reply whole = call("rec_read", {{"name", "Note big.m4a"}}, "top");
  ASSERT_TRUE(std::holds_alternative<Bytes>(whole));
  EXPECT_EQ(std::get<Bytes>(whole).size(), shelf::kRecReadLimit);
  // The limit itself may still be read; one byte more is refused.
  fs::resize_file(notes("Note big.m4a"), shelf::kRecReadLimit + 1);
  EXPECT_EQ(error_of(call("rec_read", {{"name", "Note big.m4a"}}, "top")), "big");
}

TEST_F(VoiceNotesTest, ShelfTakesACopyOfTheNote) {
  ASSERT_EQ(json_of(begin("5")), Json("Note 5.m4a"));
  ASSERT_EQ(json_of(chunk("sound")), Json(nullptr));
  ASSERT_EQ(json_of(call("rec_finish", Json::object(), "top"))["name"], "Note 5.m4a");
  EXPECT_EQ(json_of(call("rec_shelf", {{"name", "Note 5.m4a"}}, "top")), Json(nullptr));
  // The copy runs on its own thread, so the shelf is polled until the item is listed.
  ASSERT_TRUE(wait_for([] { return shelf::shelf_scan(shelf::shelf_dir()).size() == 1; }));
  EXPECT_EQ(shelf::shelf_scan(shelf::shelf_dir())[0].name, "Note 5.m4a");
  // The shelf gets a copy; the note stays in its folder.
  EXPECT_TRUE(fs::exists(notes("Note 5.m4a")));
}

TEST_F(VoiceNotesTest, LowDiskRefusesWithoutMakingAFile) {
  // One byte below the minimum refuses, the exact minimum is enough.
  platform::standin::set_free_space('C', shelf::kRecMinFreeBytes - 1);
  EXPECT_EQ(error_of(begin("1")), "low_disk");
  // The folder may have been made by then, but it must hold no file.
  EXPECT_TRUE(!fs::exists(notes()) || fs::is_empty(notes()));
  platform::standin::set_free_space('C', shelf::kRecMinFreeBytes);
  EXPECT_EQ(json_of(begin("1")), Json("Note 1.m4a"));
}

TEST_F(VoiceNotesTest, FolderFromConfig) {
  const std::string documents = platform::to_windows_path(machine.host("User/Documents"));
  const std::string fallback = documents + "\\Larkspan\\Recordings";
  struct Case {
    Json rec_folder;
    std::string folder;
  };
  // Taken are a path with a drive and a share path, trimmed of spaces. A relative or blank value
  // and one that is not a string fall back to the default.
  const std::vector<Case> cases = {
      {"D:\\Voice", "D:\\Voice"},
      {"  \\\\server\\share\\v  ", "\\\\server\\share\\v"},
      {"Voice", fallback},
      {"   ", fallback},
      {42, fallback},
      {nullptr, fallback},
  };
  for (const auto& c : cases) {
    // The null case writes a config without the key, not one with a null value.
    set_config(c.rec_folder.is_null() ? Json::object() : Json{{"recFolder", c.rec_folder}});
    EXPECT_EQ(json_of(call("rec_folder", Json::object(), "top")), Json(c.folder)) << c.rec_folder.dump();
  }
  write_host(data("config.json"), "{broken");
  // A config that cannot be parsed counts as one without a folder and raises no error.
  EXPECT_EQ(shelf::voice_notes_folder(), fallback);

  // With only this folder in Documents it is used; once the default one exists too, the default
  // wins. The calls above therefore only worked out the path: had they made the default folder,
  // the next check would fail.
  fs::create_directories(machine.host("User/Documents/Brisleaf"));
  EXPECT_EQ(shelf::voice_notes_folder(), documents + "\\Brisleaf\\Recordings");
  fs::create_directories(machine.host("User/Documents/Larkspan"));
  EXPECT_EQ(shelf::voice_notes_folder(), fallback);
}

TEST_F(VoiceNotesTest, PickFolderAsksForAFolder) {
  platform::standin::reset_file_dialogs();
  platform::standin::script_file_dialog(std::string("C:\\Chosen"));
  // Asked from the settings window, unlike the recording commands, which come from the top window.
  EXPECT_EQ(json_of(call("rec_pick_folder", Json::object(), "settings")), Json("C:\\Chosen"));
  const auto shown = platform::standin::file_dialogs_shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Choose the folder for voice notes");
  EXPECT_EQ(shown[0].ok_label, "Use this folder");
  EXPECT_TRUE(shown[0].options & platform::kFOS_PICKFOLDERS);
  // A cancelled dialog answers null, which the caller can tell from a chosen path.
  platform::standin::script_file_dialog(std::nullopt);
  EXPECT_EQ(json_of(call("rec_pick_folder", Json::object(), "settings")), Json(nullptr));
}

}  // namespace
}  // namespace velmoth::test
