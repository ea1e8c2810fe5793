// The displays as the editor meets them: a real loadable bundle holding the views and the
// generated artwork, loaded at run time, the views made through the class registry.
#pragma once

#include <AppKit/KXOffscreen.h>
#include <AppKit/NSView.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace displays_test {

// Loads the test bundle once per process (headless: windows are offscreen surfaces).
void loadDisplaysBundle();

// A view of the registered class, or nil. The bundle is loaded first.
template <class View>
std::shared_ptr<View> makeView(NSRect frame) {
  loadDisplaysBundle();
  id object = NSClassRegistry::create(View::kClassName, frame);
  if (!object || std::string(object->className()) != View::kClassName) return nullptr;
  // The class lives in the bundle; its name says what it is.
  return std::static_pointer_cast<View>(object);
}

// Runs the current run loop in `mode` until `condition` holds or `limitSeconds` pass.
// The limit is generous: it only ends a test whose condition never comes.
bool runUntil(const std::string& mode, const std::function<bool()>& condition, double limitSeconds = 20.0);

// Unpremultiplied pixel of rendered pixels, (x, y) with y = 0 the top row.
inline KXRGBA pixelAt(const KXPixels& pixels, int x, int y) { return KXUnpremultiply(pixels.at(x, y)); }

}  // namespace displays_test
