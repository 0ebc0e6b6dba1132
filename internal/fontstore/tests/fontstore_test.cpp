/*
 * Tests the digest text, the manifest parser, the check of data against entries and the manifest
 * linked into the test binary. Error messages are compared in full, so rewording one in the font
 * store means changing it here too. Digests for the Check cases are computed with the store's own
 * SHA256 and Hex, which the first test pins to known values.
 */
#include "internal/fontstore/fontstore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/fontstore/sha256.h"

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SHA256, DigestsAreWrittenAsLowerCaseHex) {
  // The empty input and "abc" are well-known SHA-256 test vectors; the first also covers a span
  // with no data.
  EXPECT_EQ(fontstore::Hex(fontstore::SHA256({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(fontstore::Hex(fontstore::SHA256(bytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ParseManifest, KeepsTheEntriesInOrderAndSkipsComments) {
  // The parser checks only a digest's length, so 64 repeated letters will do.
  const std::string a(64, 'a'), b(64, 'b');
  // One text covers the layout rules together: an indented comment, runs of spaces and a tab
  // between fields, a CRLF ending, and a last line without a line feed. The second entry's size of
  // 0 is valid.
  auto m = fontstore::ParseManifest("# list\n\n   # indented comment\n  " + a + "  12\tx/a.gz  staged/a.gz  \r\n" + b +
                                    " 0 x/b.png staged/b.png");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(*m, (std::vector<fontstore::Entry>{{a, 12, "x/a.gz", "staged/a.gz"}, {b, 0, "x/b.png", "staged/b.png"}}));

  // A manifest without entries is a success with an empty list, not an error.
  auto empty = fontstore::ParseManifest("# nothing listed\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ParseManifest, ErrorsNameTheLineCountingCommentsAndEmptyLines) {
  const std::string d(64, 'c');
  const std::string head = "# one\n# two\n\n";  // the bad line is line 4
  struct Case {
    std::string line, want;
  };
  // The first four rows break the line's shape: three fields, five fields, then digests of 63 and
  // 65 characters. The others have a good shape and a bad size.
  const Case cases[] = {
      {d + " 12 store", "fontstore: manifest line 4: want SHA-256, size, store path and staged path"},
      {d + " 12 store staged extra", "fontstore: manifest line 4: want SHA-256, size, store path and staged path"},
      {std::string(63, 'c') + " 12 store staged",
       "fontstore: manifest line 4: want SHA-256, size, store path and staged path"},
      {d + "c 12 store staged", "fontstore: manifest line 4: want SHA-256, size, store path and staged path"},
      {d + " 12k store staged", "fontstore: manifest line 4: size \"12k\" is not a decimal integer"},
      {d + " 0x10 store staged", "fontstore: manifest line 4: size \"0x10\" is not a decimal integer"},
      // One sign at most: from_chars alone would read "+-5" as -5.
      {d + " +-5 store staged", "fontstore: manifest line 4: size \"+-5\" is not a decimal integer"},
      {d + " ++5 store staged", "fontstore: manifest line 4: size \"++5\" is not a decimal integer"},
      {d + " - store staged", "fontstore: manifest line 4: size \"-\" is not a decimal integer"},
      {d + " 9223372036854775808 store staged",
       "fontstore: manifest line 4: size \"9223372036854775808\" is out of range"},
  };
  for (const auto& c : cases) {
    // A valid line follows the bad one, so the test also shows that the error isn't lost when more
    // text comes after it.
    auto m = fontstore::ParseManifest(head + c.line + "\n" + d + " 1 later later\n");
    ASSERT_FALSE(m) << c.line;
    EXPECT_EQ(m.error().Text(), c.want) << c.line;
  }
}

TEST(Check, AcceptsOnlyTheExactBytesOfTheFirstEntryForAStore) {
  const auto data = bytes("caption data");
  const std::string digest = fontstore::Hex(fontstore::SHA256(data));
  // The digest of the first 11 of the 12 bytes lets a case below match on digest and fail on size
  // alone.
  const std::string shortDigest = fontstore::Hex(fontstore::SHA256({data.data(), data.size() - 1}));
  const std::string other(64, '0');
  using fontstore::Entry;

  // The second entry for the same path would not match the data, so success proves that the first
  // one was used.
  const std::vector<Entry> good{{digest, 12, "s/caps.gz", "st/caps.gz"}, {other, 1, "s/caps.gz", "st/second.gz"}};
  EXPECT_TRUE(fontstore::Check(good, "s/caps.gz", data));

  // Rebuilds the expected message. It names the staged path, not the store path, and gives the
  // size and digest of the data passed in rather than those listed.
  const auto mismatch = [](std::string staged, size_t size, const std::string& sha) {
    return "fontstore: staged " + staged + " does not match FONTS.md (size " + std::to_string(size) + ", SHA-256 " +
           sha + "); run scripts/fonts.sh stage";
  };
  struct Case {
    const char* name;
    std::vector<Entry> manifest;
    const char* store;
    std::span<const uint8_t> data;
    std::string want;
  };
  // The cases hold spans into data, which must stay alive until the loop ends.
  const Case cases[] = {
      {"not listed", good, "s/other.gz", data, "fontstore: s/other.gz is not listed in FONTS.md"},
      {"first of two entries wins", {{other, 12, "s/caps.gz", "st/first.gz"}, {digest, 12, "s/caps.gz", "st/b.gz"}},
       "s/caps.gz", data, mismatch("st/first.gz", 12, digest)},
      // The digest listed is that of the data given; only the size is off.
      {"one byte short", {{shortDigest, 12, "s/caps.gz", "st/caps.gz"}}, "s/caps.gz", {data.data(), data.size() - 1},
       mismatch("st/caps.gz", 11, shortDigest)},
      {"digest differs", {{other, 12, "s/caps.gz", "st/caps.gz"}}, "s/caps.gz", data,
       mismatch("st/caps.gz", 12, digest)},
  };
  for (const auto& c : cases) {
    auto r = fontstore::Check(c.manifest, c.store, c.data);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
  }
}

TEST(Manifest, TheEmbeddedManifestIsTheCommittedOneAndParses) {
  const auto& m = fontstore::Manifest();
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_FALSE(m->empty());
  // Equal addresses show that both calls return the same stored object.
  EXPECT_EQ(&fontstore::Manifest(), &m);  // parsed once
  EXPECT_TRUE(fontstore::EmbeddedManifestText().starts_with("#"));
  // Goes through the overload that uses the embedded manifest. The path lookup fails before
  // anything is hashed, so empty data is enough.
  auto unlisted = fontstore::Check("no/such/file", {});
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().Text(), "fontstore: no/such/file is not listed in FONTS.md");
}

}  // namespace
