/*
 * Exercises panics, the mutex that breaks when a panicking thread lets go of it, and the JSON
 * writer and strict reader. The threaded tests start a thread, join it and only then read what it
 * left in variables captured by reference, so the join is what orders those reads. The panic hook
 * is shared between threads, and the test that installs one takes it out again.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/breakable_mutex.hpp"
#include "base/json.hpp"
#include "base/panic.hpp"
#include "base/threads.hpp"

namespace velmoth {
namespace {

TEST(Panic, EndsOnlyItsThreadAndRunsTheHookWithPlaceAndName) {
  std::vector<PanicInfo> seen;
  set_panic_hook([&](const PanicInfo& info) { seen.push_back(info); });
  bool after_panic = false;
  auto t = spawn_thread("velmoth-claude-usage", [&] {
    panic("claude-usage failed");
    after_panic = true;
  });
  ASSERT_TRUE(t.has_value());
  t->join();
  // The hook refers to the local `seen`, so it must be gone before this test returns.
  set_panic_hook(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(after_panic);
  EXPECT_EQ(seen[0].message, "claude-usage failed");
  EXPECT_EQ(seen[0].thread, "velmoth-claude-usage");  // full name, past the kernel's 15 bytes
  EXPECT_NE(seen[0].file.find("runtime_test.cpp"), std::string::npos);
  EXPECT_GT(seen[0].line, 0u);
}

TEST(Panic, OnTheMainThreadEndsTheProcess) {
  // The statement runs in a child process, so the test program outlives it; both the exit code and
  // the text on standard error must match.
  EXPECT_EXIT(run_main([]() -> int { panic("boom"); }), testing::ExitedWithCode(kPanicExitCode), "boom");
}

TEST(BreakableMutex, BreaksOnlyWhenReleasedDuringAPanic) {
  Breakable<int> value(1);
  {
    auto g = value.lock();
    *g = 2;
  }
  EXPECT_FALSE(value.is_broken());
  auto t = spawn_thread("velmoth-test", [&] {
    auto g = value.lock();
    *g = 3;
    panic("holder failed");
  });
  t->join();
  auto g = value.lock();
  EXPECT_TRUE(g.was_broken());
  EXPECT_EQ(*g, 3);  // the next holder still gets the lock and the half-changed value
}

TEST(BreakableMutex, TryWithNeverWaits) {
  Breakable<int> value(0);
  auto held = value.lock();
  bool ran = true;
  // This thread keeps the lock across the join, so a try that waited would hang here; `ran` starts
  // true so that only a returned false passes.
  std::thread([&] { ran = value.try_with([](int&) {}); }).join();
  EXPECT_FALSE(ran);
}

TEST(Json, DumpKeepsOrderAndWritesShortestFloats) {
  Json v = Json::object();
  v["zeta"] = 0.1;
  v["alpha"] = 1.0;
  v["big"] = 1e300;
  v["third"] = 1.0 / 3.0;
  v["text"] = "a\"b\n\x01é";
  v["list"] = Json::array({1, -2, true, nullptr});
  EXPECT_EQ(
      dump_json(v),
      R"({"zeta":0.1,"alpha":1.0,"big":1e+300,"third":0.3333333333333333,"text":"a\"b\n\u0001é","list":[1,-2,true,null]})");
  EXPECT_EQ(dump_json(Json::parse(R"({"a":[1,{}],"b":[]})"), 2),
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");
  // The text must read back as the same double, from the smallest subnormal, 5e-324, to the
  // largest finite value.
  for (double d : {0.1, 2.0 / 3.0, 5e-324, 1.7976931348623157e308, -0.0}) {
    EXPECT_EQ(std::strtod(format_double(d).c_str(), nullptr), d) << format_double(d);
  }
}

TEST(Json, StrictReaderRefusesWhatALenientOneAccepts) {
  struct Case {
    const char* text;
    bool ok;
    const char* error_part;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"a":2}})", true, ""},
      {R"({"a":1,"a":2})", false, "duplicate key `a`"},
      {R"({"x":{"k":1,"k":1}})", false, "duplicate key `k`"},
      {R"([{"k":1},{"k":2}])", true, ""},
      {"{\"a\":\"\xff\"}", false, "UTF-8"},
      {R"({"a":1} x)", false, "parse error"},
  };
  for (const auto& c : cases) {
    auto r = parse_json_strict(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (!c.ok && !r.has_value()) {
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
  }
}

}  // namespace
}  // namespace velmoth
