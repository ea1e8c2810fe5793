// The save panel: a modal window with a file name field, a "Hide extension" check box (when
// allowed), Save and Cancel, run in NSModalPanelRunLoopMode. runModal answers 1 for Save and
// 0 for Cancel.
//
// Scripted answers (KXSavePanelScript) are for hosts run from scripts and for tests: runModal
// takes the next one after the modal loop's first pass, types the path into the field, sets
// the check box and presses the button, so the panel's own handling runs. A headless run
// without a scripted answer cancels, with a logged line.
#pragma once

#include <Foundation/NSObject.h>

#include <memory>
#include <string>

class NSWindow;
class NSTextField;
class NSButton;

enum : NSInteger { NSFileHandlingPanelCancelButton = 0, NSFileHandlingPanelOKButton = 1 };
enum : NSInteger { NSCancelButton = 0, NSOKButton = 1 };

class NSSavePanel : public NSObject {
  KX_CLASS_NAME(NSSavePanel)

 public:
  static std::shared_ptr<NSSavePanel> savePanel();

  // The extension the file must have, without the dot ("kxf"); empty allows any.
  void setRequiredFileType(const std::string& type) { requiredType_ = type; }
  const std::string& requiredFileType() const { return requiredType_; }
  void setCanSelectHiddenExtension(BOOL flag) { canHide_ = flag; }
  BOOL canSelectHiddenExtension() const { return canHide_; }
  void setExtensionHidden(BOOL flag) { hidden_ = flag; }
  // Whether the user ticked "Hide extension" (NO when the box was not offered).
  BOOL isExtensionHidden() const { return canHide_ && hidden_; }
  // The folder proposed (the current directory unless set) and the proposed name.
  void setDirectory(const std::string& path) { directory_ = path; }
  const std::string& directory() const { return directory_; }
  void setNameFieldStringValue(const std::string& name) { name_ = name; }
  void setTitle(const std::string& title) { title_ = title; }

  NSInteger runModal();
  // The chosen file's full path: a relative name is taken in the directory, and the required
  // extension is appended when the name does not end with it. Empty before a Save.
  std::string filename() const;

  // Internal: the panel's window while it runs (nil otherwise).
  NSWindow* kxWindow() const { return window_.get(); }

 private:
  void buildWindow();
  void finish(NSInteger code);

  std::string requiredType_;
  BOOL canHide_ = NO;
  BOOL hidden_ = NO;
  std::string directory_;
  std::string name_ = "Untitled";
  std::string title_ = "Save";
  std::string chosen_;
  std::shared_ptr<NSWindow> window_;
  NSTextField* field_ = nullptr;
  NSButton* hideBox_ = nullptr;
  NSButton* saveButton_ = nullptr;
  NSButton* cancelButton_ = nullptr;
  id buttonTargets_;
};

// Ours: answers for save panels in scripted runs and tests.
struct KXSavePanelScript {
  struct Answer {
    std::string path;  // typed into the name field (absolute, or relative to the directory)
    bool hideExtension = false;
    bool ok = true;  // Save, or Cancel
  };
  static void enqueue(Answer answer);
  static void clear();
  static bool hasPending();
};
