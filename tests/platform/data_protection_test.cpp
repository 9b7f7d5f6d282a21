// The stand-in's data protection: sealed bytes open for the same account only, changed bytes
// do not open, and each account's key stays in the machine folder, readable by its owner only.
#include "platform/data_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/standin_fixture.hpp"

namespace velmoth::platform {
namespace {

class DataProtection : public test::StandinTest {
 protected:
  // Truncating replaces the earlier name. The temporary stream closes at the end of the statement,
  // so the name is in the file before the next call reads it.
  void as_user(const std::string& name) {
    std::ofstream(machine.host("machine/session-user"), std::ios::trunc) << name;
  }
};

TEST_F(DataProtection, OnlyTheSameAccountOpensWhatItSealed) {
  as_user("ana");
  // The zero byte is added as its own string, because inside the literal it would end the text
  // there. The tail shows that bytes after a zero are kept.
  const std::string plain = std::string("{\"k\":\"v\"}") + std::string(1, '\0') + "tail";
  const auto sealed = crypt_protect_data(plain, kCRYPTPROTECT_UI_FORBIDDEN);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find("\"k\""), std::string::npos);
  EXPECT_NE(*sealed, *crypt_protect_data(plain, kCRYPTPROTECT_UI_FORBIDDEN));  // a fresh nonce each time
  EXPECT_EQ(crypt_unprotect_data(*sealed, kCRYPTPROTECT_UI_FORBIDDEN), plain);
  EXPECT_EQ(crypt_unprotect_data(*crypt_protect_data("", 0), 0), "");

  std::string changed = *sealed;
  // One flipped bit leaves the length and the start intact, so the error is the one for a wrong
  // key state. Bytes cut short or never sealed are refused earlier, as invalid data.
  changed.back() = static_cast<char>(changed.back() ^ 1);
  const struct {
    const char* name;
    std::string bytes;
    std::uint32_t error;
  } refused[] = {
      {"changed", changed, kNTE_BAD_KEY_STATE},
      {"cut short", sealed->substr(0, 20), kERROR_INVALID_DATA},
      {"plain JSON", "{\"k\":\"v\"}", kERROR_INVALID_DATA},
  };
  for (const auto& c : refused) {
    const auto opened = crypt_unprotect_data(c.bytes, kCRYPTPROTECT_UI_FORBIDDEN);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }

  as_user("ben");
  const auto other = crypt_unprotect_data(*sealed, kCRYPTPROTECT_UI_FORBIDDEN);
  ASSERT_FALSE(other);
  EXPECT_EQ(system_message_text(other.error()), "Key not valid for use in specified state.");
  // Back on the first account the same bytes open again, so switching accounts neither replaces
  // nor removes its key.
  as_user("ana");
  EXPECT_EQ(crypt_unprotect_data(*sealed, kCRYPTPROTECT_UI_FORBIDDEN), plain);

  struct stat info {};
  ASSERT_EQ(::stat(machine.host("machine/data-protection/ana.key").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
}

}  // namespace
}  // namespace velmoth::platform
