/*
 * Runs a modal save dialog and leaves the chosen path behind for the caller. Each run builds a new
 * window, enters the modal loop and tears the window down again, so the raw view pointers are
 * valid just between those two points. The buttons reach the panel through a small target object;
 * accepting or cancelling stops the loop with a code, while a refused name or folder returns
 * without stopping it, which keeps the dialog open. A queue of scripted answers can stand in for
 * the user by filling in the same fields and pressing the same buttons.
 */
#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>

#include "AppKitPrivate.h"
#include "SavePanelChoice.h"

#include <deque>
#include <filesystem>
#include <unistd.h>

namespace {

// Allocated on first use and not freed, so no destructor can run at exit while something still
// reaches for the queue. Answers are used in the order they were queued.
std::deque<KXSavePanelScript::Answer>& scripted() {
  static auto* answers = new std::deque<KXSavePanelScript::Answer>;
  return *answers;
}

// getcwd fails when the path does not fit the buffer or the directory is gone; "." then still
// names a usable relative start.
std::string currentDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer)) return buffer;
  return ".";
}

// Save and Cancel hand over to the panel, which lives as long as its window.
class SavePanelButtons : public NSObject {
 public:
  void save(NSButton*) { panel->kxSave(); }
  void cancel(NSButton*) { panel->kxCancel(); }
  // Not owning; buildWindow sets it before the buttons are given this target.
  NSSavePanel* panel = nullptr;
};

// initWithFrame returns the base type, hence the cast back. The parent takes a reference in
// addSubview, so a raw pointer to the view stays good after the returned one is dropped.
template <class View>
std::shared_ptr<View> make(NSView* parent, NSRect frame) {
  auto view = std::dynamic_pointer_cast<View>(NSObject::alloc<View>()->initWithFrame(frame));
  parent->addSubview(view);
  return view;
}

std::shared_ptr<NSButton> makeButton(NSView* parent, NSRect frame, const std::string& title) {
  auto b = make<NSButton>(parent, frame);
  b->setTitle(title);
  return b;
}

std::shared_ptr<NSTextField> makeLabel(NSView* parent, NSRect frame, const std::string& text) {
  auto label = make<NSTextField>(parent, frame);
  label->setStringValue(text);
  label->setAlignment(NSRightTextAlignment);
  return label;
}

std::string quoted(const std::string& s) { return "\u201c" + s + "\u201d"; }

}  // namespace

void KXSavePanelScript::enqueue(Answer answer) { scripted().push_back(std::move(answer)); }
void KXSavePanelScript::clear() { scripted().clear(); }
bool KXSavePanelScript::hasPending() { return !scripted().empty(); }

std::shared_ptr<NSSavePanel> NSSavePanel::savePanel() {
  auto panel = alloc<NSSavePanel>();
  panel->directory_ = currentDirectory();
  return panel;
}

void NSSavePanel::buildWindow() {
  const CGFloat width = 480, height = 184;
  window_ = alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, width, height),
                                                   NSTitledWindowMask | NSClosableWindowMask);
  window_->setTitle(title_);
  NSView* content = window_->contentView();
  const CGFloat fieldX = 108, fieldWidth = width - fieldX - 20;

  // The Tab order follows the order the views are added in.
  makeLabel(content, NSMakeRect(20, height - 44, 80, 22), "Save As:");
  auto field = make<NSTextField>(content, NSMakeRect(fieldX, height - 46, fieldWidth, 26));
  field->setEditable(YES);
  std::string proposed = name_;
  // With type "txt", "notes" becomes "notes.txt" and "notes.txt" stays as it is. The size test has
  // to come first: for a name shorter than the extension the subtraction would wrap around and
  // compare would throw.
  const std::string extension = "." + requiredType_;
  if (!requiredType_.empty() &&
      (proposed.size() < extension.size() ||
       proposed.compare(proposed.size() - extension.size(), extension.size(), extension)))
    proposed += extension;
  field->setStringValue(proposed);
  field_ = field.get();

  makeLabel(content, NSMakeRect(20, height - 80, 80, 22), "Where:");
  auto folder = make<NSTextField>(content, NSMakeRect(fieldX, height - 82, fieldWidth, 26));
  folder->setEditable(YES);
  folder->setStringValue(directory_);
  folderField_ = folder.get();

  // Three lines between the folder and the buttons: a refusal names a folder, which may be
  // long, and its reason comes last.
  auto refusal = make<NSTextField>(content, NSMakeRect(20, 46, width - 40, height - 90 - 46));
  refusal->setFont(NSFont::systemFontOfSize(11));
  refusal->setLineBreakMode(NSLineBreakByWordWrapping);
  refusal->setTextColor(NSColor::colorWithCalibratedRed(0.75, 0.1, 0.08, 1));
  refusal_ = refusal.get();

  // Null means there is no box, which kxSave and the scripted path both test for; a pointer from
  // an earlier run must not survive here.
  hideBox_ = nullptr;
  if (canHide_) {
    auto box = makeButton(content, NSMakeRect(20, 16, 160, 24), "Hide extension");
    box->setButtonType(NSSwitchButton);
    box->setState(hidden_ ? NSOnState : NSOffState);
    hideBox_ = box.get();
  }
  auto buttons = alloc<SavePanelButtons>();
  buttons->panel = this;
  auto cancel = makeButton(content, NSMakeRect(width - 200, 14, 84, 28), "Cancel");
  cancel->setTarget(buttons);
  cancel->setAction(makeSelector("cancel:", &SavePanelButtons::cancel));
  cancel->setKeyEquivalent("\x1b");
  auto save = makeButton(content, NSMakeRect(width - 106, 14, 84, 28), "Save");
  save->setTarget(buttons);
  save->setAction(makeSelector("save:", &SavePanelButtons::save));
  save->setKeyEquivalent("\r");
  // The targets live as long as the window: kept by the panel meanwhile.
  buttonTargets_ = buttons;
  saveButton_ = save.get();
  cancelButton_ = cancel.get();
  // Comes last because it needs field_ and its final text.
  focusName();
}

// The name field takes the keyboard with the stem selected, so typing replaces the name and
// keeps its extension.
void NSSavePanel::focusName() {
  // Taking the keyboard makes the field select its whole text, so the shorter range has to be set
  // afterwards.
  window_->makeFirstResponder(field_);
  field_->kxSetSelectedRange(NSMakeRange(0, kx::stemLength(field_->stringValue(), requiredType_)));
}

bool NSSavePanel::confirmReplacing(const std::string& file) {
  const std::filesystem::path path(file);
  auto alert = NSAlert::alert();
  alert->setMessageText(quoted(path.filename().string()) + " already exists. Do you want to replace it?");
  alert->setInformativeText("A file with the same name already exists in " +
                            quoted(path.parent_path().string()) +
                            ". Replacing it will overwrite its current contents.");
  alert->addButtonWithTitle("Replace");
  alert->addButtonWithTitle("Cancel");
  // Any result other than the first button counts as a no, so the file is replaced on an explicit
  // Replace alone.
  const bool replace = alert->runModal() == NSAlertFirstButtonReturn;
  // Back to the panel, as it was before the question.
  if (window_) window_->makeKeyAndOrderFront(nil);
  return replace;
}

// Resolves the folder first, since the file path is built on it, then checks the result and stops
// the modal loop if it is accepted. With no window there are no fields to read, so the call does
// nothing.
void NSSavePanel::kxSave() {
  if (!window_) return;
  const std::string home = kx::homeFolder();
  const std::string typed = field_->stringValue();
  const std::string folder = kx::resolveFolder(folderField_->stringValue(), directory_, home);
  // An empty field falls back to name_ for the path, yet checkSave below is still given the text
  // as typed.
  const std::string file = kx::resolveFile(typed.empty() ? name_ : typed, folder, home, requiredType_);
  // A scripted answer skips the checks and the replace question, which would otherwise wait for
  // someone to respond.
  if (!scripted_) {
    const kx::SaveCheck check = kx::checkSave(typed, folder, file);
    refusalText_ = check.message;
    refusal_->setStringValue(check.message);
    if (check.fault == kx::SaveCheck::NoName || check.fault == kx::SaveCheck::NameIsAFolder) {
      focusName();
      return;
    }
    if (check.fault != kx::SaveCheck::None) {
      // The folder at fault is the folder field's unless the name carries its own.
      if (typed.find('/') == std::string::npos)
        folderField_->selectText(nil);
      else
        focusName();
      return;
    }
    // Asked after the faults are ruled out. Declining returns to the name field with the dialog
    // still open.
    if (check.exists && !confirmReplacing(file)) {
      focusName();
      return;
    }
  }
  // Must be set before the loop stops: runModal treats an OK with an empty path as a cancel.
  chosen_ = file;
  // Without a box this comes out false. A cancelled run does not get here and keeps the earlier
  // value.
  hidden_ = hideBox_ && hideBox_->state() == NSOnState;
  NSApplication::sharedApplication()->stopModalWithCode(NSFileHandlingPanelOKButton);
}

void NSSavePanel::kxCancel() {
  NSApplication::sharedApplication()->stopModalWithCode(NSFileHandlingPanelCancelButton);
}

NSInteger NSSavePanel::runModal() {
  auto app = NSApplication::sharedApplication();
  // Holds a reference for the whole run, in case the last outside one is dropped while the modal
  // loop is handling events.
  auto keep = selfAs<NSSavePanel>();
  chosen_.clear();
  refusalText_.clear();
  buildWindow();
  const NSInteger code = app->kxRunModalForWindow(window_.get(), [&] {
    if (!scripted().empty()) {
      // Act as the user would: type the name, set the box, press the button.
      const KXSavePanelScript::Answer answer = scripted().front();
      // The answer was copied above, because popping destroys the queued one.
      scripted().pop_front();
      field_->setStringValue(answer.path);
      if (hideBox_) hideBox_->setState(answer.hideExtension ? NSOnState : NSOffState);
      // Raised just around the click, so that kxSave can tell a scripted press from a real one.
      scripted_ = true;
      (answer.ok ? saveButton_ : cancelButton_)->performClick(nil);
      scripted_ = false;
    } else if (NSApplication::isHeadless()) {
      // Nobody can press a button here, so without this the loop would have nothing to end it.
      kx::log("NSSavePanel: no answer in a headless run; cancelled");
      cancelButton_->performClick(nil);
    }
  });
  // On success the next run starts in the chosen file's folder: "/tmp/a/notes.txt" leaves
  // directory_ at "/tmp/a".
  const bool ok = code == NSFileHandlingPanelOKButton && !chosen_.empty();
  if (ok)
    directory_ = std::filesystem::path(chosen_).parent_path().string();
  else
    chosen_.clear();
  window_->close();
  window_.reset();
  // These point at views owned by the window just released.
  field_ = folderField_ = refusal_ = nullptr;
  hideBox_ = nullptr;
  saveButton_ = cancelButton_ = nullptr;
  buttonTargets_.reset();
  return ok ? NSFileHandlingPanelOKButton : NSFileHandlingPanelCancelButton;
}

std::string NSSavePanel::filename() const { return chosen_; }
