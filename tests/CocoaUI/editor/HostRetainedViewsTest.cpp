// The views handed to GarageBand 1.x are kept for good. This program is built into the
// Contents/Linux folder of an application bundle whose Info.plist names the host of one
// case (see CMakeLists.txt), so that bundle is the main bundle the factory asks.
#include "EditorRig.h"

#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

namespace {

TEST(KX_HOST_SUITE, ClosedEditorsAreFreedUnlessTheHostNeedsThemKept) {
  CFBundleRef main = CFBundleGetMainBundle();
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(KXStringFromCF(CFBundleGetIdentifier(main)), KX_HOST_IDENTIFIER)
      << "not running inside the host bundle";
  auto* version =
      static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(main, CFSTR("CFBundleVersion")));
  ASSERT_EQ(KXStringFromCF(version), KX_HOST_VERSION);

  std::weak_ptr<NSView> kept[2];
  {
    EditorRig rig;
    // Two editors: the second is appended to what keeps the first, not put in its place.
    KantorixCocoaUIView* views[2] = {rig.openEditor(), rig.openEditor()};
    for (int i = 0; i < 2; ++i) ASSERT_NE(views[i], nullptr) << "editor " << i;
    rig.renderBlocks(2, {440.0, 0.5});
    rig.closeEditor(0);
    rig.closeEditor(1);
    if (KX_HOST_RETAINS_VIEWS) {
      // Closing has ended the window's and the timer's hold; the views stay, and their
      // teardown never runs: the unit still calls the last one bound.
      rig.drainHandOffs();
      for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(rig.weakEditor(i).expired()) << "editor " << i << " was freed";
        EXPECT_EQ(rig.weakEditor(i).use_count(), 1) << "editor " << i << ": one owner, the retained list";
      }
      EXPECT_EQ(rig.callbackUserDataProperty(), static_cast<void*>(views[1]));
      kept[0] = rig.weakEditor(0);
      kept[1] = rig.weakEditor(1);
    } else {
      for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(rig.pumpUntil([&] { return rig.weakEditor(i).expired(); }))
            << "editor " << i << " was kept";
      EXPECT_EQ(rig.callbackUserDataProperty(), nullptr);
    }
  }
  // Kept beyond the unit's life, to the end of the process.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(kept[i].expired(), !KX_HOST_RETAINS_VIEWS) << "editor " << i;
}

}  // namespace
