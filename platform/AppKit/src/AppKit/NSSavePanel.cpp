/*
 * Runs a modal panel that asks for a file name and turns the answer into a path. runModal builds a
 * new window, lets the application run it until a button stops the session, reads the controls and
 * then discards the window. Answers queued through KXSavePanelScript drive the same controls in
 * place of a user. The result stays in chosen_, which filename() returns.
 */
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>

#include "AppKitPrivate.h"

#include <deque>
#include <unistd.h>

namespace {

// One queue serves all panels, so answers are used up in the order in which panels run.
std::deque<KXSavePanelScript::Answer>& scripted() {
  static std::deque<KXSavePanelScript::Answer> answers;
  return answers;
}

std::string currentDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer)) return buffer;
  return ".";
}

bool endsWith(const std::string& s, const std::string& suffix) {
  // The size test must come first: with a longer suffix the unsigned subtraction would wrap round.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Save and Cancel end the panel's modal session.
class SavePanelButtons : public NSObject {
 public:
  void save(NSButton*) { NSApplication::sharedApplication()->stopModalWithCode(NSFileHandlingPanelOKButton); }
  void cancel(NSButton*) {
    NSApplication::sharedApplication()->stopModalWithCode(NSFileHandlingPanelCancelButton);
  }
};

std::shared_ptr<NSButton> makeButton(NSRect frame, const std::string& title) {
  auto b = std::dynamic_pointer_cast<NSButton>(NSObject::alloc<NSButton>()->initWithFrame(frame));
  b->setTitle(title);
  return b;
}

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
  const CGFloat width = 460, height = 150;
  window_ = alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, width, height),
                                                   NSTitledWindowMask | NSClosableWindowMask);
  window_->setTitle(title_);
  NSView* content = window_->contentView();

  auto label = std::dynamic_pointer_cast<NSTextField>(
      alloc<NSTextField>()->initWithFrame(NSMakeRect(20, height - 44, 80, 22)));
  label->setStringValue("Save As:");
  label->setAlignment(NSRightTextAlignment);
  content->addSubview(label);

  auto field = std::dynamic_pointer_cast<NSTextField>(
      alloc<NSTextField>()->initWithFrame(NSMakeRect(108, height - 46, width - 128, 26)));
  field->setEditable(YES);
  std::string proposed = name_;
  if (!requiredType_.empty() && !endsWith(proposed, "." + requiredType_)) proposed += "." + requiredType_;
  field->setStringValue(proposed);
  // field_, like the button and box pointers below, does not own its view; the window's view tree
  // does. These pointers are valid only until runModal lets go of the window.
  field_ = field.get();
  content->addSubview(field);

  auto where = std::dynamic_pointer_cast<NSTextField>(
      alloc<NSTextField>()->initWithFrame(NSMakeRect(108, height - 70, width - 128, 18)));
  where->setStringValue("in " + directory_);
  where->setFont(NSFont::systemFontOfSize(10));
  where->setTextColor(NSColor::colorWithCalibratedWhite(0.45, 1));
  content->addSubview(where);

  // Cleared first because the box exists only when canHide_ is set, and runModal tests this
  // pointer.
  hideBox_ = nullptr;
  if (canHide_) {
    auto box = makeButton(NSMakeRect(20, 16, 160, 24), "Hide extension");
    box->setButtonType(NSSwitchButton);
    box->setState(hidden_ ? NSOnState : NSOffState);
    hideBox_ = box.get();
    content->addSubview(box);
  }
  auto buttons = alloc<SavePanelButtons>();
  auto cancel = makeButton(NSMakeRect(width - 200, 14, 84, 28), "Cancel");
  cancel->setTarget(buttons);
  cancel->setAction(makeSelector("cancel:", &SavePanelButtons::cancel));
  content->addSubview(cancel);
  auto save = makeButton(NSMakeRect(width - 106, 14, 84, 28), "Save");
  save->setTarget(buttons);
  save->setAction(makeSelector("save:", &SavePanelButtons::save));
  save->setKeyEquivalent("\r");
  content->addSubview(save);
  // The targets live as long as the window: kept by the panel meanwhile.
  buttonTargets_ = buttons;
  saveButton_ = save.get();
  cancelButton_ = cancel.get();
  // Return in the name field saves.
  field->setTarget(buttons);
  field->setAction(makeSelector("save:", &SavePanelButtons::save));
  window_->makeFirstResponder(field.get());
}

NSInteger NSSavePanel::runModal() {
  auto app = NSApplication::sharedApplication();
  auto keep = selfAs<NSSavePanel>();
  // Emptied up front, so filename() returns an empty string after a cancelled run, not the path
  // from an earlier one.
  chosen_.clear();
  buildWindow();
  const NSInteger code = app->kxRunModalForWindow(window_.get(), [&] {
    if (!scripted().empty()) {
      // Act as the user would: type the name, set the box, press the button.
      const KXSavePanelScript::Answer answer = scripted().front();
      // The answer is copied and removed before the click, so it serves one panel only.
      scripted().pop_front();
      field_->setStringValue(answer.path);
      if (hideBox_) hideBox_->setState(answer.hideExtension ? NSOnState : NSOffState);
      (answer.ok ? saveButton_ : cancelButton_)->performClick(nil);
    } else if (NSApplication::isHeadless()) {
      kx::log("NSSavePanel: no answer in a headless run; cancelled");
      // With nobody to press a button, a headless run would otherwise wait in the modal session.
      cancelButton_->performClick(nil);
    }
  });
  // Any code other than OK counts as cancel, and the return value below is reduced to the same two
  // codes.
  const bool ok = code == NSFileHandlingPanelOKButton;
  if (ok) {
    // The controls have to be read before the window is released further down, since that can
    // destroy them.
    std::string name = field_->stringValue();
    if (name.empty()) name = name_;
    if (!requiredType_.empty() && !endsWith(name, "." + requiredType_)) name += "." + requiredType_;
    // A name starting with a slash is taken as a full path; others are joined to the directory.
    // With type "txt" and directory "/tmp", "notes" becomes "/tmp/notes.txt", while "/var/notes"
    // becomes "/var/notes.txt".
    chosen_ = !name.empty() && name[0] == '/' ? name : directory_ + "/" + name;
    // Without the box this becomes false. A cancelled run leaves the earlier value alone.
    hidden_ = hideBox_ && hideBox_->state() == NSOnState;
  }
  window_->close();
  window_.reset();
  // The bare pointers are cleared with the window that owned their views, so none is left pointing
  // at a destroyed view.
  field_ = nullptr;
  hideBox_ = nullptr;
  saveButton_ = cancelButton_ = nullptr;
  buttonTargets_.reset();
  return ok ? NSFileHandlingPanelOKButton : NSFileHandlingPanelCancelButton;
}

std::string NSSavePanel::filename() const { return chosen_; }
