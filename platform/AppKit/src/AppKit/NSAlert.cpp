#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>

#include "AppKitPrivate.h"

#include <deque>

namespace {
std::deque<NSInteger>& scripted() {
  static std::deque<NSInteger> answers;
  return answers;
}
std::vector<std::string>& shown() {
  static std::vector<std::string> alerts;
  return alerts;
}

// The alert's buttons stop the modal session with their answer.
class AlertButtonTarget : public NSObject {
 public:
  void pressed(NSButton* button) {
    NSApplication::sharedApplication()->stopModalWithCode(NSAlertFirstButtonReturn + button->tag());
  }
};
}  // namespace

void KXAlertScript::enqueue(NSInteger response) { scripted().push_back(response); }
void KXAlertScript::clear() { scripted().clear(); }
std::vector<std::string> KXAlertScript::shownAlerts() { return shown(); }

std::shared_ptr<NSAlert> NSAlert::alert() { return alloc<NSAlert>(); }

NSInteger NSAlert::runModal() {
  auto app = NSApplication::sharedApplication();
  std::vector<std::string> titles = buttons_.empty() ? std::vector<std::string>{"OK"} : buttons_;
  shown().push_back(message_ + "\n" + informative_);

  const CGFloat width = 420, height = 150;
  auto window =
      NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, width, height), NSTitledWindowMask);
  window->setTitle(message_);
  NSView* content = window->contentView();
  auto message = std::dynamic_pointer_cast<NSTextField>(
      NSObject::alloc<NSTextField>()->initWithFrame(NSMakeRect(20, height - 46, width - 40, 24)));
  message->setStringValue(message_);
  message->setFont(NSFont::boldSystemFontOfSize(13));
  content->addSubview(message);
  auto info = std::dynamic_pointer_cast<NSTextField>(
      NSObject::alloc<NSTextField>()->initWithFrame(NSMakeRect(20, height - 80, width - 40, 30)));
  info->setStringValue(informative_);
  info->setFont(NSFont::systemFontOfSize(11));
  content->addSubview(info);
  auto target = NSObject::alloc<AlertButtonTarget>();
  CGFloat x = width - 20;
  for (size_t i = 0; i < titles.size(); ++i) {
    x -= 90;
    auto button = std::dynamic_pointer_cast<NSButton>(
        NSObject::alloc<NSButton>()->initWithFrame(NSMakeRect(x, 16, 80, 26)));
    button->setTitle(titles[i]);
    button->setTag(static_cast<NSInteger>(i));
    button->setTarget(target);
    button->setAction(makeSelector("alertButtonPressed:", &AlertButtonTarget::pressed));
    // Return presses the first button, Escape the one called Cancel.
    if (i == 0)
      button->setKeyEquivalent("\r");
    else if (titles[i] == "Cancel")
      button->setKeyEquivalent("\x1b");
    content->addSubview(button);
    x -= 10;
  }

  const NSInteger code = app->kxRunModalForWindow(window.get(), [&] {
    if (!scripted().empty()) {
      const NSInteger answer = scripted().front();
      scripted().pop_front();
      app->stopModalWithCode(answer);
    } else if (NSApplication::isHeadless()) {
      kx::log("NSAlert: " + message_ + (informative_.empty() ? "" : " — " + informative_));
      app->stopModalWithCode(NSAlertFirstButtonReturn);
    }
  });
  window->close();
  return code < NSAlertFirstButtonReturn ? NSAlertFirstButtonReturn : code;
}
