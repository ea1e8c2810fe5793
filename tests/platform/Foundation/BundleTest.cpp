// NSBundle against a real loadable bundle that registers a class.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Read anew on each call. An unset variable falls back to a fixed string, since building a
// std::string from the null pointer that getenv returns would be undefined.
std::string testBundlePath() {
  const char* path = std::getenv("KX_FOUNDATION_TEST_BUNDLE");
  return path ? path : "";
}

// May return null, and the result of load() is dropped here, so a caller has to check both the
// pointer and isLoaded() before it relies on the bundle's classes.
std::shared_ptr<NSBundle> loadedTestBundle() {
  auto bundle = NSBundle::bundleWithPath(testBundlePath());
  if (bundle) bundle->load();
  return bundle;
}

TEST(NSBundleTest, InfoDictionaryAndResources) {
  auto bundle = NSBundle::bundleWithPath(testBundlePath());
  ASSERT_NE(bundle, nullptr) << testBundlePath();
  // shared_ptr equality compares addresses, so the second lookup must give the very same object.
  // The class and identifier lookups further down are checked by the same identity.
  EXPECT_EQ(NSBundle::bundleWithPath(testBundlePath()), bundle) << "one object per bundle";
  EXPECT_TRUE(bundle->bundleIdentifier() == "org.kantorix.tests.FoundationTestBundle");
  auto info = bundle->infoDictionary();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(info->objectForKey("CFBundleVersion")) == "1.2.3");
  // The cast gives null both for a missing key and for a value that is not an array, so the next
  // assertion covers both cases before numbers is used.
  auto numbers = std::dynamic_pointer_cast<NSArray>(bundle->objectForInfoDictionaryKey("KXTestNumbers"));
  ASSERT_NE(numbers, nullptr);
  // Asserted rather than expected: the reads of indexes 0 to 2 below would throw on a shorter
  // array.
  ASSERT_EQ(numbers->count(), 3u);
  EXPECT_EQ(std::dynamic_pointer_cast<NSNumber>(numbers->objectAtIndex(0))->intValue(), 7);
  EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<NSNumber>(numbers->objectAtIndex(1))->doubleValue(), 2.5);
  EXPECT_TRUE(std::dynamic_pointer_cast<NSNumber>(numbers->objectAtIndex(2))->boolValue());
  auto nested = std::dynamic_pointer_cast<NSDictionary>(bundle->objectForInfoDictionaryKey("KXTestNested"));
  ASSERT_NE(nested, nullptr);
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(nested->objectForKey("colour")) == "teal \u266F");
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("missing"), nullptr);

  auto resource = bundle->pathForResource("widget", "txt");
  ASSERT_NE(resource, nullptr);
  EXPECT_TRUE(resource == testBundlePath() + "/Contents/Resources/widget.txt") << resource->str();
  EXPECT_TRUE(bundle->pathForResource("widget.txt", nil) == resource) << "a whole file name without a type";
  EXPECT_EQ(bundle->pathForResource("widget", "tiff"), nullptr);
  EXPECT_EQ(bundle->pathForResource("", "txt"), nullptr);
  EXPECT_TRUE(bundle->bundlePath() == testBundlePath());
  EXPECT_TRUE(bundle->resourcePath() == testBundlePath() + "/Contents/Resources");
}

TEST(NSBundleTest, BundleForClassFindsTheBundleThatDefinesTheClass) {
  auto bundle = loadedTestBundle();
  ASSERT_NE(bundle, nullptr);
  // The lookups below go through the class registry, which knows the widget only once the bundle's
  // code has been loaded.
  ASSERT_TRUE(bundle->isLoaded());
  id widget = NSClassRegistry::create("KXTestBundleWidget");
  ASSERT_NE(widget, nullptr) << "loading the bundle registered its class";
  EXPECT_EQ(NSBundle::bundleForClass(widget), bundle) << "from the object";
  EXPECT_EQ(NSBundle::bundleForClassNamed("KXTestBundleWidget"), bundle) << "from the registered class";
  EXPECT_EQ(NSBundle::bundleWithIdentifier("org.kantorix.tests.FoundationTestBundle"), bundle);
}

TEST(NSBundleTest, ClassesOutsideLoadableBundlesBelongToTheMainBundle) {
  auto main = NSBundle::mainBundle();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(NSBundle::bundleForClass(NSStr("x")), main) << "a Foundation class";
  // A null object falls back to the main bundle, while an unknown class name on the next line
  // gives null. Callers can't treat the two lookups alike.
  EXPECT_EQ(NSBundle::bundleForClass(nullptr), main);
  EXPECT_EQ(NSBundle::bundleForClassNamed("NoSuchClass"), nullptr);
}

TEST(NSBundleTest, BadPathsGiveNil) {
  EXPECT_EQ(NSBundle::bundleWithPath("/no/such/bundle"), nullptr);
  EXPECT_EQ(NSBundle::bundleWithPath(""), nullptr);
  // The folder itself exists, so existence alone does not make a bundle.
  EXPECT_EQ(NSBundle::bundleWithPath("/tmp"), nullptr) << "a folder without Contents/Info.plist";
  EXPECT_EQ(NSBundle::bundleWithIdentifier("org.kantorix.nothing"), nullptr);
}

// The loader is a plain function without captures, so the test passes it the result to give, and
// reads back the name it received, through these two globals.
BOOL gLoaderResult = NO;
std::string gLoaderName;
// The name is recorded before the owner is examined. A null owner gives NO whatever gLoaderResult
// holds, so a YES also proves that the owner was handed on.
BOOL fakeNibLoader(const std::string& name, const id& owner) {
  gLoaderName = name;
  return owner ? gLoaderResult : NO;
}

TEST(NSBundleTest, LoadNibNamedUsesTheInstalledLoader) {
  // Starts from a known state, so the first expectation doesn't depend on a loader that was set
  // earlier in the process.
  NSBundle::setNibLoader(nullptr);
  auto owner = NSObject::alloc<NSObject>();
  EXPECT_FALSE(NSBundle::loadNibNamed("KantorixUI", owner)) << "no loader installed";
  NSBundle::setNibLoader(&fakeNibLoader);
  gLoaderResult = YES;
  EXPECT_TRUE(NSBundle::loadNibNamed("KantorixUI", owner));
  EXPECT_EQ(gLoaderName, "KantorixUI");
  // The same call with only the loader's answer changed: the result must be the loader's own, not
  // just a sign that one is installed.
  gLoaderResult = NO;
  EXPECT_FALSE(NSBundle::loadNibNamed("KantorixUI", owner));
  // The loader is set for the whole process, so the fake must not stay behind for later tests.
  NSBundle::setNibLoader(nullptr);
}

}  // namespace
