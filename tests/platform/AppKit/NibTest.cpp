// The nib loader: a nib that loads and connects, and each way one fails cleanly.
#include <gtest/gtest.h>

#include "TIFFFixtures.h"
#include "TestViews.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSClassRegistry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// One count for both view classes below, raised in their constructors and lowered in their
// destructors. A test that reads it sets it to 0 before loading, since the value carries over from
// test to test.
int gLiveCounted = 0;

// A view that counts its living instances, to see that a failed load leaks nothing.
class CountedView : public NSView {
  KX_CLASS_NAME(CountedView)

 public:
  CountedView() { ++gLiveCounted; }
  ~CountedView() override { --gLiveCounted; }
};

class NibTestView : public NSView {
  KX_CLASS_NAME(NibTestView)

 public:
  NibTestView() { ++gLiveCounted; }
  ~NibTestView() override { --gLiveCounted; }
  void iaChanged(NSControl* sender) { changes.push_back(sender); }
  // True only if the matrix outlet was already set when this ran, so the flag proves the order of
  // the two steps and not just the call.
  void awakeFromNib() override { awoke = uiSpeedMatrix != nullptr; }

  // Plain pointers: connecting these outlets keeps nothing alive. The matrix lives as a subview of
  // this view.
  NSMatrix* uiSpeedMatrix = nullptr;
  NSSlider* uiPitchSlider = nullptr;
  std::vector<NSControl*> changes;
  bool awoke = false;
};

class NibOwner : public NSObject {
  KX_CLASS_NAME(NibOwner)

 public:
  void iaOwnerAction(NSButton* sender) { ++ownerActions; }
  // A shared pointer, unlike the view's own outlets: it is what keeps the loaded top view alive
  // once the loader has returned.
  std::shared_ptr<NibTestView> uiView;
  int ownerActions = 0;
};

// A nib names its classes as text, so a class must be registered before a nib can make one. This
// one offers no outlets or actions of its own, only the superclass name.
KX_REGISTER_CLASS(CountedView, [] { return NSClassBuilder<CountedView>("NSView").build(); });

// The names given here are the ones a nib can connect to; a connection to another name, such as
// "uiNoSuchOutlet", makes the load fail.
KX_REGISTER_CLASS(NibTestView, [] {
  return NSClassBuilder<NibTestView>("NSView")
      .outlet("uiSpeedMatrix", &NibTestView::uiSpeedMatrix)
      .outlet("uiPitchSlider", &NibTestView::uiPitchSlider)
      .action("iaChanged:", &NibTestView::iaChanged)
      .build();
});

KX_REGISTER_CLASS(NibOwner, [] {
  return NSClassBuilder<NibOwner>()
      .outlet("uiView", &NibOwner::uiView)
      .action("iaOwnerAction:", &NibOwner::iaOwnerAction)
      .build();
});

std::string nib(const std::string& name) { return std::string(APPKIT_NIB_DIR) + "/" + name; }

TEST(Nib, LoadsObjectsPropertiesHierarchyOutletsAndActions) {
  NSApplication::setHeadless(YES);
  auto owner = NSObject::alloc<NibOwner>();
  std::string error;
  // The loader fills owner->uiView through the registered outlet, so everything below is reached
  // from the owner.
  ASSERT_TRUE(KXLoadNibFile(nib("good.nib"), owner, &error)) << error;
  NibTestView* view = owner->uiView.get();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame(), NSMakeRect(0, 0, 300, 200));
  EXPECT_TRUE(view->awoke) << "awakeFromNib runs after the outlets are connected";
  ASSERT_TRUE(view->uiSpeedMatrix);
  EXPECT_EQ(view->uiSpeedMatrix->superview(), view);
  EXPECT_EQ(view->uiSpeedMatrix->tag(), 1);
  EXPECT_EQ(view->uiSpeedMatrix->numberOfRows(), 3);
  EXPECT_EQ(view->uiSpeedMatrix->selectedRow(), 2);
  EXPECT_EQ(view->uiSpeedMatrix->frame(), NSMakeRect(10, 100, 80, 60));
  ASSERT_TRUE(view->uiPitchSlider);
  EXPECT_EQ(view->uiPitchSlider->intValue(), 440);
  EXPECT_EQ(view->uiPitchSlider->minValue(), 400);
  EXPECT_EQ(view->uiPitchSlider->tag(), 7);

  // Children are taken by their place in the view, so reordering them in good.nib breaks these
  // lines; the casts then catch an object of the wrong class.
  auto* octave = dynamic_cast<NSPopUpButton*>(view->subviews()[2].get());
  ASSERT_TRUE(octave);
  EXPECT_EQ(octave->numberOfItems(), 4);
  EXPECT_EQ(octave->indexOfSelectedItem(), 3);
  EXPECT_FALSE(octave->isEnabled());
  auto* soundBack = dynamic_cast<NSButton*>(view->subviews()[3].get());
  ASSERT_TRUE(soundBack);
  EXPECT_EQ(soundBack->buttonType(), NSSwitchButton);
  EXPECT_EQ(soundBack->state(), NSOnState);
  EXPECT_EQ(soundBack->title(), "Sound back");
  // Checked against nil before it is dereferenced, since a view without a tip answers nil, as the
  // matrix does below.
  ASSERT_NE(soundBack->toolTip(), nil);
  EXPECT_EQ(soundBack->toolTip()->str(), "Plays the correct note when you hold one out of tune.");
  EXPECT_EQ(view->uiSpeedMatrix->toolTip(), nil) << "no tip unless the nib gives one";
  auto* label = dynamic_cast<NSTextField*>(view->subviews()[4].get());
  ASSERT_TRUE(label);
  EXPECT_EQ(label->stringValue(), "A\u266F");
  EXPECT_EQ(label->font().pointSize(), 24);
  EXPECT_TRUE(label->font().isBold());
  EXPECT_EQ(label->alignment(), NSCenterTextAlignment);
  auto* scroll = dynamic_cast<NSScrollView*>(view->subviews()[5].get());
  ASSERT_TRUE(scroll);
  EXPECT_TRUE(scroll->hasHorizontalScroller());
  ASSERT_TRUE(dynamic_cast<CountedView*>(scroll->documentView()));
  EXPECT_EQ(scroll->documentView()->autoresizingMask(), NSViewWidthSizable | NSViewHeightSizable);

  // Actions are connected: user changes reach the view and the owner.
  auto window = makeWindow({300, 200});
  // The clicks and the drag below are made with the view already in a window.
  window->setContentView(owner->uiView);
  KXSimulateClickAt(view->uiSpeedMatrix, {20, 10});
  view->uiPitchSlider->performClick(nil);  // a slider ignores clicks that are not drags
  KXSimulateDrag(view->uiPitchSlider, {20, 10}, {60, 10});
  // A lower bound, since one drag may report several values. The first and last senders are enough
  // to show that both controls are connected.
  ASSERT_GE(view->changes.size(), 2u);
  EXPECT_EQ(view->changes.front(), view->uiSpeedMatrix);
  EXPECT_EQ(view->changes.back(), view->uiPitchSlider);
  soundBack->performClick(nil);
  EXPECT_EQ(owner->ownerActions, 1);
  // The nib sets the switch on, so one click must leave it off.
  EXPECT_EQ(soundBack->state(), NSOffState);
}

TEST(Nib, TopLevelObjectsLiveThroughTheOwnersOutletOnly) {
  gLiveCounted = 0;
  {
    // The inner scope destroys the owner before the second count. A result of 0 then shows that
    // neither the loader nor a reference among the views holds on to them.
    auto owner = NSObject::alloc<NibOwner>();
    ASSERT_TRUE(KXLoadNibFile(nib("good.nib"), owner));
    EXPECT_EQ(gLiveCounted, 2);  // the top view and the scroll view's document
  }
  EXPECT_EQ(gLiveCounted, 0);
}

struct FailureCase {
  const char* file;
  // Each word must occur somewhere in the line, in no set order, so the wording around them can
  // change freely.
  std::vector<std::string> mentions;  // what the logged line must name
};

class NibFailures : public ::testing::TestWithParam<FailureCase> {};

// The loader reports a failure three ways that must agree: it returns NO, it fills the error
// string, and it logs that same text as a single line. The owner is still alive when the count is
// read, so a view kept by its outlet would show up as well.
TEST_P(NibFailures, AnswerNoWithOneLineAndConnectNothing) {
  const FailureCase& c = GetParam();
  gLiveCounted = 0;
  auto owner = NSObject::alloc<NibOwner>();
  // Set up before the load so that it catches the line the load writes.
  LogCapture log;
  std::string error;
  EXPECT_FALSE(KXLoadNibFile(nib(c.file), owner, &error)) << c.file;
  ASSERT_EQ(log.lines.size(), 1u) << c.file << ":\n" << log.all();
  EXPECT_EQ(log.lines[0], error);
  for (const auto& word : c.mentions)
    EXPECT_NE(log.lines[0].find(word), std::string::npos)
        << c.file << ": \"" << word << "\" not in: " << log.lines[0];
  EXPECT_FALSE(owner->uiView) << c.file << ": the owner's outlet stays unconnected";
  EXPECT_EQ(gLiveCounted, 0) << c.file << ": every object made is released";
}

INSTANTIATE_TEST_SUITE_P(
    Files, NibFailures,
    ::testing::Values(FailureCase{"missing.nib", {"missing.nib", "cannot open"}},
                      FailureCase{"malformed.nib", {"malformed.nib", "property list"}},
                      FailureCase{"wrong-format.nib", {"wrong-format.nib", "format"}},
                      FailureCase{"unknown-class.nib", {"unknown-class.nib", "ghost", "NSGhostView"}},
                      FailureCase{"unknown-outlet.nib", {"unknown-outlet.nib", "main", "uiNoSuchOutlet"}},
                      FailureCase{"unknown-action.nib", {"unknown-action.nib", "main", "iaNoSuchAction:"}},
                      FailureCase{"unknown-id.nib", {"unknown-id.nib", "nobody"}},
                      FailureCase{"unknown-key.nib", {"unknown-key.nib", "button", "colour"}},
                      FailureCase{"bad-value.nib", {"bad-value.nib", "button", "title"}},
                      FailureCase{"bad-tooltip.nib", {"bad-tooltip.nib", "button", "toolTip"}},
                      FailureCase{"wrong-outlet-class.nib", {"wrong-outlet-class.nib", "uiSpeedMatrix"}},
                      FailureCase{"action-from-plain-view.nib", {"action-from-plain-view.nib", "counted"}},
                      FailureCase{"image-on-button.nib", {"image-on-button.nib", "button", "image"}},
                      FailureCase{"image-path.nib", {"image-path.nib", "picture", "image"}},
                      FailureCase{"image-bad-scaling.nib", {"image-bad-scaling.nib", "picture", "sideways"}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "bad-value.nib" becomes
      // "bad_value_nib". The cast matters because isalnum is undefined for negative char values.
      std::string name = info.param.file;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// A nib of `depth` CountedViews, each the only subview of the one before; ids v0, v1, ...
std::string nestedNib(int depth, const std::string& className = "CountedView") {
  std::string xml = "<plist><dict><key>format</key><string>kantorix-nib</string><key>objects</key><array>";
  for (int i = 0; i < depth; ++i) {
    xml += "<dict><key>id</key><string>v" + std::to_string(i) + "</string><key>class</key><string>" +
           className + "</string>";
    // The innermost view gets no subviews array, which is why it is closed differently below.
    if (i + 1 < depth) xml += "<key>subviews</key><array>";
  }
  // Closes from the inside out. For depth 3 that is "</dict>" for v2, then "</array></dict>" twice
  // for v1 and v0.
  for (int i = 0; i < depth; ++i) xml += i == 0 ? "</dict>" : "</array></dict>";
  return xml + "</array></dict></plist>";
}

TEST(Nib, HostileFilesAnswerNoWithOneLineNamingFileObjectAndCause) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kx-nib-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string limit = std::to_string(KXNibMaxViewDepth);
  std::string nulClass = nestedNib(1);
  // The overload with a count is needed: a NUL passed as a C string would insert nothing. The
  // class name in the file now starts with a NUL byte.
  nulClass.insert(nulClass.find("CountedView"), 1, '\0');
  // Depth counts from 0 at v0. With a limit of 10, deep.nib would hold 12 views, v0 to v11, and
  // the message must name "v11" and "11 deep". The 512 expected of very-deep.nib is written out,
  // so it does not follow a change of KXNibMaxViewDepth.
  struct Case {
    const char* file;
    std::string contents;  // empty: the test makes a FIFO
    std::vector<std::string> mentions;
  } cases[] = {
      {"deep.nib",
       nestedNib(KXNibMaxViewDepth + 2),
       {"deep.nib", "\"v" + std::to_string(KXNibMaxViewDepth + 1) + "\"",
        std::to_string(KXNibMaxViewDepth + 1) + " deep", limit}},
      {"very-deep.nib", nestedNib(5000), {"very-deep.nib", "deeper than 512"}},
      {"nul.nib", nulClass, {"nul.nib", "NUL"}},
      {"fifo.nib", "", {"fifo.nib", "FIFO"}},
  };
  for (const auto& c : cases) {
    const auto path = folder / c.file;
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The loader
    // has to turn it down without waiting, or the test would hang.
    if (c.contents.empty())
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
      std::ofstream(path, std::ios::binary) << c.contents;
    // Reset for each case, so that a leak in one is not counted against the next.
    gLiveCounted = 0;
    auto owner = NSObject::alloc<NibOwner>();
    LogCapture log;
    std::string error;
    EXPECT_FALSE(KXLoadNibFile(path, owner, &error)) << c.file;
    ASSERT_EQ(log.lines.size(), 1u) << c.file << ":\n" << log.all();
    for (const auto& word : c.mentions)
      EXPECT_NE(error.find(word), std::string::npos) << c.file << ": \"" << word << "\" not in: " << error;
    EXPECT_EQ(gLiveCounted, 0) << c.file;
  }
  // The deepest nesting allowed loads.
  const auto path = folder / "deepest.nib";
  // One view fewer than deep.nib: the last one lies exactly KXNibMaxViewDepth deep. Together the
  // two files pin the limit from both sides.
  std::ofstream(path) << nestedNib(KXNibMaxViewDepth + 1);
  auto owner = NSObject::alloc<NibOwner>();
  std::string error;
  EXPECT_TRUE(KXLoadNibFile(path, owner, &error)) << error;
  std::filesystem::remove_all(folder);
}

TEST(Nib, BundleLookupOfAMissingNibAnswersNoWithALoggedLine) {
  auto owner = NSObject::alloc<NibOwner>();
  LogCapture log;
  // This call takes no error string, so the logged line is the only account of the failure and
  // must carry the name asked for.
  EXPECT_FALSE(NSBundle::loadNibNamed("NoSuchNib", owner));
  ASSERT_EQ(log.lines.size(), 1u) << log.all();
  EXPECT_NE(log.lines[0].find("NoSuchNib"), std::string::npos) << log.lines[0];
}

TEST(Nib, AppKitClassesAreRegistered) {
  for (const char* name : {"NSView", "NSScrollView", "NSButton", "NSMatrix", "NSSlider", "NSPopUpButton",
                           "NSTextField", "NSBox", "NSImageView"}) {
    EXPECT_TRUE(NSClassRegistry::lookup(name)) << name;
    // The registry makes the object from its name alone. The uneven frame shows that all four
    // numbers arrive in their places, and className() must give back the name used for the lookup.
    auto object = NSClassRegistry::create(name, NSMakeRect(1, 2, 30, 40));
    auto view = std::dynamic_pointer_cast<NSView>(object);
    ASSERT_TRUE(view) << name;
    EXPECT_EQ(view->frame(), NSMakeRect(1, 2, 30, 40)) << name;
    EXPECT_STREQ(view->className(), name);
  }
  EXPECT_TRUE(NSClassRegistry::isSubclass("NSSlider", "NSView"));
}

// The nib in a folder of its own with the pictures it names beside it, as in a bundle's
// Resources: "quadrants.tiff" (4 x 2: red, green / blue, white) and "halves.png" (2 x 1:
// red, blue).
std::string imageNibFolder() {
  const std::string folder = tempPath("image-nib-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Overwriting lets the copy succeed even if an earlier run with the same process id left its
  // folder behind.
  std::filesystem::copy_file(nib("image-view.nib"), folder + "/image-view.nib",
                             std::filesystem::copy_options::overwrite_existing);
  TIFFLayout quadrants;
  quadrants.width = 4;
  quadrants.height = 2;
  quadrants.samples = 3;
  // Three bytes a pixel, top row first: 4 x 2 x 3 = 24 values. Each colour covers two pixels, so
  // the corners of the picture tell its orientation.
  quadrants.data = {255, 0, 0,   255, 0, 0,   0,   255, 0,   0,   255, 0,
                    0,   0, 255, 0,   0, 255, 255, 255, 255, 255, 255, 255};
  writeTIFF(folder + "/quadrants.tiff", quadrants);
  KXPixels halves;
  halves.width = 2;
  halves.height = 1;
  // Alpha is the top byte, then red, green and blue: 0xFFFF0000 is opaque red.
  halves.argb = {0xFFFF0000u, 0xFF0000FFu};
  KXWritePixelsPNG(halves, folder + "/halves.png");
  return folder;
}

TEST(Nib, ImageViewsShowTheirTIFFOrPNGResourceAndAMissingOneIsLogged) {
  NSApplication::setHeadless(YES);
  const std::string folder = imageNibFolder();
  auto owner = NSObject::alloc<NibOwner>();
  LogCapture log;
  std::string error;
  ASSERT_TRUE(KXLoadNibFile(folder + "/image-view.nib", owner, &error)) << error;
  ASSERT_TRUE(owner->uiView);
  // A picture that cannot be found does not fail the load, unlike the cases in NibFailures: the
  // answer is YES, the other views are made, and one line is logged.
  ASSERT_EQ(log.lines.size(), 1u) << log.all();
  for (const char* word : {"image-view.nib", "absent", "image", "noSuchPicture"})
    EXPECT_NE(log.lines[0].find(word), std::string::npos) << "\"" << word << "\" not in: " << log.lines[0];

  const KXPixels px = KXRenderView(owner->uiView.get());
  ASSERT_EQ(px.height, 20);
  // Undoes the multiplication by alpha so that pixels compare with plain colours.
  auto at = [&](int x, int row) { return KXUnpremultiply(px.at(x, row)); };
  // The TIFF, unscaled with its lower-left corner at (2, 3): rows 15 (top) and 16 from the top.
  EXPECT_EQ(at(2, 15), (KXRGBA{255, 0, 0, 255}));
  // Four columns from x = 2 end at 5. The picture covers heights 3 to 5 from the bottom of a view
  // 20 high, so its top row is 20 - 5 = 15.
  EXPECT_EQ(at(5, 15), (KXRGBA{0, 255, 0, 255}));
  EXPECT_EQ(at(2, 16), (KXRGBA{0, 0, 255, 255}));
  EXPECT_EQ(at(5, 16), (KXRGBA{255, 255, 255, 255}));
  // One pixel past the right edge, and on the next line one above the top: both must stay
  // transparent, which rules out a picture drawn too large or shifted.
  EXPECT_EQ(at(6, 15).a, 0);
  EXPECT_EQ(at(2, 14).a, 0);
  // The PNG, stretched over 6 x 4 at (20, 0): red on the left, blue on the right.
  EXPECT_EQ(at(20, 18), (KXRGBA{255, 0, 0, 255}));
  // Columns 20 and 25 are the outermost of the six, well away from the middle, where stretching
  // may mix red and blue.
  EXPECT_EQ(at(25, 18), (KXRGBA{0, 0, 255, 255}));
  // The view whose picture is missing draws nothing.
  for (int row = 0; row < 10; ++row)
    for (int x = 30; x < 40; ++x) EXPECT_EQ(at(x, row).a, 0) << x << ", " << row;
  std::filesystem::remove_all(folder);
}

TEST(Nib, AnImageViewFindsItsPictureInTheOwnersBundle) {
  NSApplication::setHeadless(YES);
  const char* where = std::getenv("KX_APPKIT_TEST_BUNDLE");
  ASSERT_TRUE(where) << "KX_APPKIT_TEST_BUNDLE names the test bundle";
  auto bundle = NSBundle::bundleWithPath(where);
  ASSERT_TRUE(bundle) << where;
  ASSERT_TRUE(bundle->load()) << where;
  // "stripes": 2 x 1, white on the left, black on the right; written whole, then renamed, so
  // that no other test process ever sees half a file.
  const std::string resources = bundle->resourcePath()->str();
  TIFFLayout stripes;
  stripes.width = 2;
  stripes.height = 1;
  // One sample a pixel makes this greyscale, so two bytes are the whole picture.
  stripes.samples = 1;
  stripes.data = {255, 0};
  // Written into the same folder as the final file, because a rename replaces its target in one
  // step only within one file system. The process id keeps two writers apart.
  const std::string partial = resources + "/stripes-" + std::to_string(::getpid()) + ".part";
  ASSERT_TRUE(writeTIFF(partial, stripes));
  std::filesystem::rename(partial, resources + "/stripes.tiff");

  // Here the owner is itself a view, and the loaded image view becomes its only child.
  auto owner =
      std::dynamic_pointer_cast<NSView>(NSClassRegistry::create("KXImageNibOwner", NSMakeRect(0, 0, 8, 4)));
  ASSERT_TRUE(owner);
  LogCapture log;
  ASSERT_TRUE(NSBundle::loadNibNamed("OwnerImages", owner)) << log.all();
  // Nothing logged means that the picture was found; a missing one would have left a line, as in
  // the test above.
  EXPECT_TRUE(log.lines.empty()) << log.all();
  ASSERT_EQ(owner->subviews().size(), 1u);
  auto* picture = dynamic_cast<NSImageView*>(owner->subviews()[0].get());
  ASSERT_TRUE(picture);
  ASSERT_TRUE(picture->image());
  EXPECT_EQ(picture->image()->size(), NSMakeSize(2, 1));
  // The default scaling never enlarges: the picture sits centred at its own 2 x 1.
  const KXPixels px = KXRenderView(owner.get());
  // Centring 2 x 1 in 8 x 4 leaves (8 - 2) / 2 = 3 columns on the left, so white is at x = 3 and
  // black at 4. The 3 spare rows do not halve evenly, and the picture is expected in row 2 from
  // the top, not in row 1.
  EXPECT_EQ(KXUnpremultiply(px.at(3, 2)), (KXRGBA{255, 255, 255, 255}));
  EXPECT_EQ(KXUnpremultiply(px.at(4, 2)), (KXRGBA{0, 0, 0, 255}));
  EXPECT_EQ(KXUnpremultiply(px.at(2, 2)).a, 0);
  EXPECT_EQ(KXUnpremultiply(px.at(3, 1)).a, 0);
}

}  // namespace
