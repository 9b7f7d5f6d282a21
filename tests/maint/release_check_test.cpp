// The release check against signatures made by the minisign tool: both kinds verify, and every
// change to the key, the signature, the version or the installer is refused.
#include "maint/release_check.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "support/minisign_tool.hpp"

namespace velmoth {
namespace {

using test::minisign_public_key;
using test::minisign_sign;

// The control bytes and \xff, which is never valid in UTF-8, make sure the installer is hashed as
// raw bytes and not as text.
const std::string kInstaller = "MZ installer bytes \x01\x02\xff";

TEST(ReleaseCheck, Sha256AndReleaseText) {
  // Known SHA-256 values for "abc" and for empty input; the other tests build on this function.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The signed text names the version and the installer's hash together, so a signature can't be
  // moved to another version or another file.
  EXPECT_EQ(release_text("0.2.0", sha256_hex("")),
            "larkspan-release 0.2.0 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ReleaseCheck, BothKindsOfTheToolsSignaturesVerify) {
  for (const bool legacy : {false, true}) {
    // minisign's older "Ed" kind signs the message itself, the newer "ED" kind signs its BLAKE2b
    // hash; the parser reports which one as prehashed.
    const std::string sig = minisign_sign(release_text("0.2.0", sha256_hex(kInstaller)), legacy);
    ASSERT_FALSE(sig.empty()) << "minisign is installed (scripts/install-deps)";
    const auto parsed = parse_minisign_signature(sig);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->prehashed, !legacy);
    // The feed carries the whole signature file in base64, hence the extra encoding.
    EXPECT_TRUE(check_release(minisign_public_key(), base64_encode(sig), "0.2.0", "0.1.0", kInstaller))
        << (legacy ? "Ed" : "ED");
  }
}

TEST(ReleaseCheck, Refusals) {
  const std::string good = base64_encode(minisign_sign(release_text("0.2.0", sha256_hex(kInstaller))));
  // A genuine signature by the right key over the same installer, but for 0.1.0. It serves two
  // rows: offered as 0.2.0 it doesn't match, and offered as 0.1.0 it is too old.
  const std::string older = base64_encode(minisign_sign(release_text("0.1.0", sha256_hex(kInstaller))));
  const std::string stranger =
      base64_encode(minisign_sign(release_text("0.2.0", sha256_hex(kInstaller)), false, "other.key"));
  std::string changed = kInstaller;
  // Flips one bit: the "i" of "installer" becomes "h" and the length stays the same.
  changed[3] ^= 1;
  std::string sig_text = minisign_sign(release_text("0.2.0", sha256_hex(kInstaller)));
  // The leading newline keeps the search from stopping inside "untrusted comment: ". The searched
  // text is 18 characters long, so the sum is the first character of the comment.
  const auto comment = sig_text.find("\ntrusted comment: ") + 18;
  std::string new_comment = sig_text;
  // Picks a letter that differs from the present one, so the comment surely changes. minisign's
  // second signature covers this comment.
  new_comment[comment] = new_comment[comment] == 'x' ? 'y' : 'x';
  const std::string mismatch =
      "refused: release signature does not match version 0.2.0 and this installer's sha256";
  struct Case {
    const char* what;
    std::string key, sig, version, running, installer, error;
  };
  // Each row starts from valid input and spoils one thing. In the "not a key" row, AAAA decodes to
  // 3 bytes where 42 are needed; a signature file cut to 60 characters no longer has its four
  // lines.
  const Case cases[] = {
      {"missing", minisign_public_key(), "", "0.2.0", "0.1.0", kInstaller,
       "refused: the feed has no release_sig"},
      {"blank", minisign_public_key(), " \n\t", "0.2.0", "0.1.0", kInstaller,
       "refused: the feed has no release_sig"},
      {"one byte changed", minisign_public_key(), good, "0.2.0", "0.1.0", changed, mismatch},
      {"another version", minisign_public_key(), older, "0.2.0", "0.1.0", kInstaller, mismatch},
      {"another key", minisign_public_key(), stranger, "0.2.0", "0.1.0", kInstaller, mismatch},
      {"trusted comment changed", minisign_public_key(), base64_encode(new_comment), "0.2.0", "0.1.0",
       kInstaller, mismatch},
      {"same version served again", minisign_public_key(), good, "0.2.0", "0.2.0", kInstaller,
       "refused: 0.2.0 is not newer than 0.2.0"},
      {"older version served again", minisign_public_key(), older, "0.1.0", "0.1.5", kInstaller,
       "refused: 0.1.0 is not newer than 0.1.5"},
      {"no key configured", "", good, "0.2.0", "0.1.0", kInstaller,
       "public key: a public key file has two lines"},
      {"key not base64", "RWQ*", good, "0.2.0", "0.1.0", kInstaller, "public key: not base64"},
      {"key not a key", base64_encode("untrusted comment: x\nAAAA\n"), good, "0.2.0", "0.1.0", kInstaller,
       "public key: the key is not 42 bytes long"},
      {"signature not base64", minisign_public_key(), "%%%", "0.2.0", "0.1.0", kInstaller,
       "release_sig: not base64"},
      {"signature not UTF-8", minisign_public_key(), base64_encode("\xff\xfe"), "0.2.0", "0.1.0", kInstaller,
       "release_sig: not UTF-8 text"},
      {"signature file cut", minisign_public_key(), base64_encode(sig_text.substr(0, 60)), "0.2.0", "0.1.0",
       kInstaller, "release_sig: a signature file has four lines"},
  };
  for (const auto& c : cases) {
    const auto result = check_release(c.key, c.sig, c.version, c.running, c.installer);
    ASSERT_FALSE(result) << c.what;
    // The exact text is compared, so a row refused for some other reason fails too.
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

TEST(ReleaseCheck, TheDownloadsOwnSignature) {
  // This signature covers the installer's bytes directly, without a version, unlike the one over
  // the release text.
  const std::string sig = base64_encode(minisign_sign(kInstaller));
  EXPECT_TRUE(check_download_signature(minisign_public_key(), sig, kInstaller));
  const auto refused = check_download_signature(minisign_public_key(), sig, kInstaller + "x");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("signature"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace velmoth
