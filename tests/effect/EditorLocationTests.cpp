// Property 31 once the editor bundle ships among the effect bundle's resources. A bundle is
// found by identifier for the rest of the process, so this runs in a program of its own: a
// copy of the effect bundle's layout with an editor bundle inside, made in a temporary folder.
#include <gtest/gtest.h>

#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "HostRig.h"

namespace {

namespace fs = std::filesystem;

fs::path MakeEffectBundleWithEditor() {
  const fs::path root =
      fs::temp_directory_path() / ("kantorix-editor-location-" + std::to_string(::getpid()));
  const fs::path contents = root / "KantorixAU.component" / "Contents";
  fs::create_directories(contents / "Resources" / "KantorixCocoaUI.bundle" / "Contents");
  std::ofstream(contents / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<plist version=\"1.0\"><dict>"
                                            "<key>CFBundleIdentifier</key><string>" KANTORIX_BUNDLE_ID
                                            "</string>"
                                            "<key>CFBundleExecutable</key><string>KantorixAU</string>"
                                            "</dict></plist>\n";
  std::ofstream(contents / "Resources" / "KantorixAU.icns") << "icns";
  return root / "KantorixAU.component";
}

TEST(EditorLocation, GivesTheEditorBundleAndTheFactoryClass) {
  const fs::path bundlePath = MakeEffectBundleWithEditor();
  CFRef<CFStringRef> path(CFStringCreateWithCString(nullptr, bundlePath.c_str(), kCFStringEncodingUTF8));
  CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  ASSERT_NE(CFBundleCreate(nullptr, url.get()), nullptr);

  for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent}) {
    HostRig rig(KantorixComponentForTests(kind), kind, HostLayout{});
    ASSERT_EQ(rig.CreationStatus(), noErr);
    // Exactly two words: the URL, then the class name.
    struct {
      AudioUnitCocoaViewInfo info;
      void* guard;
    } out{{nullptr, {nullptr}}, reinterpret_cast<void*>(0x5a5a)};
    UInt32 size = sizeof out.info;
    ASSERT_EQ(AudioUnitGetProperty(rig.Unit(), kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &out.info, &size),
              noErr);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(out.guard, reinterpret_cast<void*>(0x5a5a));
    ASSERT_NE(out.info.mCocoaAUViewBundleLocation, nullptr);
    CFRef<CFStringRef> editorPath(
        CFURLCopyFileSystemPath(out.info.mCocoaAUViewBundleLocation, kCFURLPOSIXPathStyle));
    EXPECT_EQ(KXStringFromCF(editorPath.get()),
              (bundlePath / "Contents/Resources/KantorixCocoaUI.bundle").string());
    EXPECT_EQ(KXStringFromCF(out.info.mCocoaAUViewClass[0]), "KantorixCocoaUI");
    // Both pass to the caller, as a host releases them.
    CFRelease(out.info.mCocoaAUViewBundleLocation);
    CFRelease(out.info.mCocoaAUViewClass[0]);

    CFURLRef icon = nullptr;
    size = sizeof icon;
    ASSERT_EQ(AudioUnitGetProperty(rig.Unit(), kAudioUnitProperty_IconLocation, kAudioUnitScope_Global, 0,
                                   &icon, &size),
              noErr);
    CFRef<CFStringRef> iconPath(CFURLCopyFileSystemPath(icon, kCFURLPOSIXPathStyle));
    EXPECT_EQ(KXStringFromCF(iconPath.get()), (bundlePath / "Contents/Resources/KantorixAU.icns").string());
    CFRelease(icon);
  }
  std::error_code ignored;
  fs::remove_all(bundlePath.parent_path(), ignored);
}

}  // namespace
