// Fonts: every font is DejaVu Sans at a size, regular or bold.
#pragma once

#include <Foundation/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <string>

class NSFont : public NSObject {
  KX_CLASS_NAME(NSFont)

 public:
  NSFont(std::string familyName, CGFloat pointSize, bool bold);

  static std::shared_ptr<NSFont> systemFontOfSize(CGFloat size);
  static std::shared_ptr<NSFont> boldSystemFontOfSize(CGFloat size);
  static std::shared_ptr<NSFont> labelFontOfSize(CGFloat size);
  // +fontWithName:size: — any name gives DejaVu Sans; a name containing "Bold" gives bold.
  static std::shared_ptr<NSFont> fontWithName(const std::string& name, CGFloat size);
  static CGFloat systemFontSize() { return 13.0; }
  static CGFloat smallSystemFontSize() { return 11.0; }

  const std::string& familyName() const { return family_; }
  CGFloat pointSize() const { return size_; }
  bool isBold() const { return bold_; }

 private:
  std::string family_;
  CGFloat size_;
  bool bold_;
};
