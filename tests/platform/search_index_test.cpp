// The stand-in search index: its provider's objects and the SQL it refuses or answers, over a
// real folder.
#include "platform/search_index.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

#include "base/text.hpp"
#include "platform/paths.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;

// Each test sends SQL down the provider's whole chain, from data source to session, command and
// rowset, and reads the rows back as text. The fixture's machine supplies the folder being
// searched. The constructor enters COM on the test's own thread, which must happen before a data
// source can be created there.
class SearchIndexTest : public test::StandinTest {
 protected:
  SearchIndexTest() { (void)co_initialize_ex(kCOINIT_MULTITHREADED); }

  // The command's rowset, or the code of the step that failed.
  static std::expected<std::unique_ptr<DbRowset>, HResult> run(const std::string& sql) {
    auto source = create_db_data_source(u"Search.CollatorDSO");
    if (!source) return std::unexpected(source.error());
    if (HResult hr = (*source)->initialize(); !succeeded(hr)) return std::unexpected(hr);
    auto session = (*source)->create_session();
    auto command = (*session)->create_command();
    (void)(*command)->set_command_text(to_utf16(sql));
    // The result of setting the text is dropped, so a refused statement shows up as the error of
    // this call.
    return (*command)->execute();
  }

  // The first column of every row, as text.
  static std::vector<std::string> first_column(DbRowset& rows) {
    // One row fills 528 bytes: the status at 0, the length at 8, then up to 512 bytes of UTF-16
    // text from 16. The reads below use these same offsets.
    const DbBinding binding{
        1,           16, 8, 0, 512, kDBPART_VALUE | kDBPART_LENGTH | kDBPART_STATUS, kDBMEMOWNER_CLIENTOWNED,
        kDBTYPE_WSTR};
    auto accessor = rows.create_accessor(kDBACCESSOR_ROWDATA, std::span(&binding, 1), 528);
    EXPECT_TRUE(accessor.has_value());
    std::vector<std::string> out;
    for (;;) {
      auto next = rows.get_next_rows(1);
      if (!next || next->empty()) break;
      std::array<std::uint8_t, 528> buffer{};
      EXPECT_EQ(rows.get_data(next->front(), *accessor, buffer), kS_OK);
      std::uint32_t status = 0;
      std::memcpy(&status, buffer.data(), 4);
      // 256 zeroed units are 512 bytes, and copying only 510 leaves the last unit zero, so c_str()
      // always finds an end.
      std::u16string text(256, u'\0');
      std::memcpy(text.data(), buffer.data() + 16, 510);
      out.push_back(status == kDBSTATUS_S_OK ? from_utf16_lossy(text.c_str())
                                             : "<status " + std::to_string(status) + ">");
    }
    return out;
  }
};

TEST_F(SearchIndexTest, OnlyTheIndexsOwnDialectIsRun) {
  test::write_host(machine.host("p/alpha beta.txt"), "x");
  // The scope is written with forward slashes, so the Windows path's backslashes are replaced.
  const std::string scope = "SCOPE='file:" + replace_text(machine.win("p"), '\\', "/") + "'";
  struct Case {
    std::string sql;
    std::optional<std::vector<std::string>> names;  // none: refused
  };
  // An empty list means the statement runs and matches nothing, unlike a refusal: "beta alpha" is
  // a valid phrase, but the file's words stand in the other order. "be*" matches by the start of
  // the second word.
  const Case cases[] = {
      {"SELECT System.FileName FROM SystemIndex WHERE " + scope + " AND CONTAINS(System.FileName, '\"be*\"')",
       std::vector<std::string>{"alpha beta.txt"}},
      {"select top 1 System.FileName from SystemIndex where " + scope +
           " and contains(System.FileName, 'alpha')",
       std::vector<std::string>{"alpha beta.txt"}},
      {"SELECT System.FileName FROM SystemIndex WHERE " + scope +
           " AND CONTAINS(System.FileName, '\"beta alpha\"')",
       std::vector<std::string>{}},
      {"SELECT System.ItemType FROM SystemIndex WHERE " + scope, std::vector<std::string>{".txt"}},
      {"SELECT System.FileName FROM SystemIndex WHERE " + scope + " OR 1=1", std::nullopt},
      {"SELECT System.FileName FROM SystemIndex WHERE " + scope + " AND CONTAINS(System.FileName, 'a OR b')",
       std::nullopt},
      {"SELECT System.FileName FROM SystemIndex WHERE SCOPE='file:C:/x", std::nullopt},
      {"SELECT System.Secret FROM SystemIndex", std::nullopt},
      {"SELECT System.FileName FROM SystemIndex; DROP TABLE SystemIndex", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto rows = run(c.sql);
    // Stopping on a mismatch keeps the dereferences below valid: past the refusal branch, both the
    // rowset and the expected names exist.
    ASSERT_EQ(rows.has_value(), c.names.has_value()) << c.sql;
    if (!rows) {
      EXPECT_EQ(rows.error(), kDB_E_ERRORSINCOMMAND) << c.sql;
      continue;
    }
    EXPECT_EQ(first_column(**rows), *c.names) << c.sql;
  }
}

TEST_F(SearchIndexTest, TheProviderNeedsCOMAndItsName) {
  EXPECT_EQ(create_db_data_source(u"Search.Other").error(), kCO_E_CLASSSTRING);
  // COM is entered per thread, so a fresh thread lacks what the constructor did, and even the
  // right name fails there.
  std::thread([] {
    EXPECT_EQ(create_db_data_source(u"Search.CollatorDSO").error(), kCO_E_NOTINITIALIZED);
  }).join();
}

}  // namespace
}  // namespace velmoth
