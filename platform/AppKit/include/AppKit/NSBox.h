// A box that groups controls: a thin rounded border with an optional title on its top edge.
#pragma once

#include <AppKit/NSView.h>

#include <string>

class NSBox : public NSView {
  KX_CLASS_NAME(NSBox)

 public:
  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }
  void drawRect(NSRect dirtyRect) override;

 private:
  std::string title_;
};
