// Where a unit says its editor lives: its Cocoa view property (31), the editor bundle's URL
// and the factory's class name. [main thread]
#pragma once

#include <AudioUnit/AudioUnit.h>

#include <string>

struct EditorLocation {
  std::string bundlePath;    // empty when the unit names no editor
  std::string factoryClass;
  std::string problem;       // why there is no usable location; empty when there is one
};

EditorLocation locateEditor(AudioUnit unit);
