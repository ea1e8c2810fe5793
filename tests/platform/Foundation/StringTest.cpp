// NSString contents, comparison and paths.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

namespace {

// Checks how NSString takes in UTF-8 and UTF-16, compares, reads numbers and splits paths. The
// tests share no state, and each builds its strings from literals. Ill-formed input to the
// creating methods gives nil instead of a repaired string. Lengths count UTF-16 units: "A" and the
// three-byte sharp sign make four bytes but a length of 2.
TEST(NSStringTest, InvalidUTF8AndNullGiveNil) {
  EXPECT_EQ(NSString::stringWithUTF8String(nullptr), nullptr);
  EXPECT_EQ(NSString::stringWithUTF8String("\xC3\x28"), nullptr) << "broken two-byte sequence";
  EXPECT_EQ(NSString::stringWithUTF8String("\xC0\xAF"), nullptr) << "overlong encoding";
  EXPECT_EQ(NSString::stringWithUTF8String("\xED\xA0\x80"), nullptr) << "encoded surrogate";
  EXPECT_EQ(NSString::stringWithUTF8String("\xE2\x99"), nullptr) << "truncated sequence";
  auto ok = NSString::stringWithUTF8String("A\xE2\x99\xAF");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->length(), 2u);
}

TEST(NSStringTest, CharactersFromUTF16) {
  // The last two units are a surrogate pair for one character: 0x10000 + (0x34 << 10) + 0x11E =
  // 0x1D11E. The string thus has three characters but a length of 4.
  const unichar sharp[] = {'F', 0x266F, 0xD834, 0xDD1E};  // F♯𝄞
  auto s = NSString::stringWithCharacters(sharp, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->str(), "F\u266F\U0001D11E");
  EXPECT_EQ(s->length(), 4u);
  // The second half of a pair with no first half before it.
  const unichar lone[] = {0xDD1E};
  EXPECT_EQ(NSString::stringWithCharacters(lone, 1), nullptr);
}

TEST(NSStringTest, EqualityIsByContents) {
  auto a = NSStr("org.kantorix.KantorixAU.oneshot");
  // Built at run time so that it is a separate object with the same text.
  auto b = NSString::stringWithFormat("%s.oneshot", "org.kantorix.KantorixAU");
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_TRUE(a->isEqualToString(b));
  // Equal strings must have equal hashes, or hashed lookups by contents would miss.
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a == NSStr("other"));
  std::shared_ptr<NSString> none;
  EXPECT_FALSE(a == none);
  EXPECT_TRUE(a == "org.kantorix.KantorixAU.oneshot");
  EXPECT_FALSE(NSStr("1")->isEqual(NSNumber::numberWithInt(1).get()));
}

TEST(NSStringTest, PrefixesAndNumbers) {
  auto s = NSStr("com.apple.logic10");
  EXPECT_TRUE(s->hasPrefix("com.apple."));
  // The prefix is one character longer than the string itself.
  EXPECT_FALSE(s->hasPrefix("com.apple.logic100"));
  EXPECT_TRUE(s->hasSuffix("logic10"));
  EXPECT_TRUE(s->hasPrefix(""));
  // Leading spaces are skipped and reading stops at the first character that is not a digit.
  EXPECT_EQ(NSStr("  42abc")->intValue(), 42);
  EXPECT_EQ(NSStr("abc")->intValue(), 0);
  // Too large for an int, so it is clamped instead of wrapping round.
  EXPECT_EQ(NSStr("99999999999999")->intValue(), INT_MAX);
  EXPECT_DOUBLE_EQ(NSStr("440.5")->doubleValue(), 440.5);
}

struct PathCase {
  const char* path;
  const char* last;
  const char* extension;
  const char* withoutLast;
  const char* withoutExtension;
};

TEST(NSStringTest, PathComponentsTable) {
  // A trailing slash is ignored, and the root is its own last component. A leading dot or a dot in
  // a directory name starts no extension, and of several extensions only the last counts, so
  // a.tar.gz gives gz.
  const PathCase cases[] = {
      {"/tmp/trace.kxf", "trace.kxf", "kxf", "/tmp", "/tmp/trace"},
      {"/tmp/dir/", "dir", "", "/tmp", "/tmp/dir"},
      {"trace", "trace", "", "", "trace"},
      {"/", "/", "", "/", "/"},
      {"/a.b/c", "c", "", "/a.b", "/a.b/c"},
      {"/x/.hidden", ".hidden", "", "/x", "/x/.hidden"},
      {"/x/a.tar.gz", "a.tar.gz", "gz", "/x", "/x/a.tar"},
  };
  for (const auto& c : cases) {
    auto p = NSStr(c.path);
    EXPECT_EQ(p->lastPathComponent()->str(), c.last) << c.path;
    EXPECT_EQ(p->pathExtension()->str(), c.extension) << c.path;
    EXPECT_EQ(p->stringByDeletingLastPathComponent()->str(), c.withoutLast) << c.path;
    EXPECT_EQ(p->stringByDeletingPathExtension()->str(), c.withoutExtension) << c.path;
  }
  // Joining leaves exactly one slash, whether neither side brings one or both do.
  EXPECT_EQ(NSStr("/tmp")->stringByAppendingPathComponent("x.kxf")->str(), "/tmp/x.kxf");
  EXPECT_EQ(NSStr("/tmp/")->stringByAppendingPathComponent("/x")->str(), "/tmp/x");
  EXPECT_EQ(NSStr("/tmp/x")->stringByAppendingPathExtension("kxf")->str(), "/tmp/x.kxf");
}

}  // namespace
