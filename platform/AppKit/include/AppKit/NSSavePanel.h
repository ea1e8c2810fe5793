// The save panel: a modal window with the file's name, the folder it goes in (an editable
// path), a "Hide extension" check box (when allowed), Save and Cancel, run in
// NSModalPanelRunLoopMode. runModal answers 1 for Save and 0 for Cancel.
//
// When it opens, the name field has the keyboard with the name's stem selected ("Untitled" of
// "Untitled.kxf"), so typing replaces the stem and keeps the extension. Return saves (Save is
// the default button) and Escape cancels, wherever the focus is; Tab goes round the fields,
// the check box and the buttons. The folder field starts with the proposed directory; a
// relative path there is taken in it and "~" is the home folder. A name that is a path of its
// own ("/tmp/take", "~/take") stands alone; another with a slash ("takes/one") goes below the
// folder. Save refuses, with the reason in the panel and the faulty field focused, a missing
// name, a folder that does not exist, is not a folder or cannot be written to, and a name that
// is a folder; a file that exists is replaced only after the user says so in an alert
// ("Replace" / "Cancel"; Cancel returns to the panel).
//
// Scripted answers (KXSavePanelScript) are for hosts run from scripts and for tests: runModal
// takes the next one after the modal loop's first pass, types the path into the name field,
// sets the check box and presses the button, so the panel's own handling runs; the path is
// taken as given (no refusal, no question before replacing: the script has decided, and the
// caller reports a file it cannot write). A headless run without a scripted answer cancels,
// with a logged line.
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

  // The extension the file must have, without the dot ("kxf"); empty allows any. It is
  // appended to a name that does not end with it.
  void setRequiredFileType(const std::string& type) { requiredType_ = type; }
  const std::string& requiredFileType() const { return requiredType_; }
  void setCanSelectHiddenExtension(BOOL flag) { canHide_ = flag; }
  BOOL canSelectHiddenExtension() const { return canHide_; }
  void setExtensionHidden(BOOL flag) { hidden_ = flag; }
  // Whether the user ticked "Hide extension" (NO when the box was not offered).
  BOOL isExtensionHidden() const { return canHide_ && hidden_; }
  // The folder proposed (the current directory unless set); after a Save, the chosen file's.
  void setDirectory(const std::string& path) { directory_ = path; }
  const std::string& directory() const { return directory_; }
  void setNameFieldStringValue(const std::string& name) { name_ = name; }
  void setTitle(const std::string& title) { title_ = title; }

  NSInteger runModal();
  // The chosen file's full path (see the top of this file). Empty before a Save.
  std::string filename() const;

  // Internal and for tests: the panel's window while it runs (nil otherwise), its fields (the
  // refusal's label among them), and the last refusal it showed in this run (empty when none).
  NSWindow* kxWindow() const { return window_.get(); }
  NSTextField* kxNameField() const { return field_; }
  NSTextField* kxFolderField() const { return folderField_; }
  NSTextField* kxRefusalField() const { return refusal_; }
  const std::string& kxRefusal() const { return refusalText_; }

  // Internal: what Save and Cancel do.
  void kxSave();
  void kxCancel();

 private:
  void buildWindow();
  void focusName();
  bool confirmReplacing(const std::string& file);

  std::string requiredType_;
  BOOL canHide_ = NO;
  BOOL hidden_ = NO;
  std::string directory_;
  std::string name_ = "Untitled";
  std::string title_ = "Save";
  std::string chosen_;
  std::string refusalText_;
  bool scripted_ = false;
  std::shared_ptr<NSWindow> window_;
  NSTextField* field_ = nullptr;
  NSTextField* folderField_ = nullptr;
  NSTextField* refusal_ = nullptr;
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
