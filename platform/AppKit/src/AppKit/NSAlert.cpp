/*
 * Lays out an alert as a window, runs it modally and returns the code of the chosen button. Each
 * run first records its text, which tests or other callers can read back through KXAlertScript. An
 * answer comes from a button press, from the queue of scripted responses or, when headless, from
 * the default. All of them end the session through stopModalWithCode.
 */
#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>

#include "AppKitPrivate.h"

#include <cmath>
#include <deque>

namespace {
// Allocated once and never freed, so the queue stays usable even while other statics are being
// destroyed at exit.
std::deque<NSInteger>& scripted() {
  static auto* answers = new std::deque<NSInteger>;
  return *answers;
}
std::vector<std::string>& shown() {
  static auto* alerts = new std::vector<std::string>;
  return *alerts;
}

// The alert's buttons stop the modal session with their answer.
class AlertButtonTarget : public NSObject {
 public:
  // The tag is the button's index, so the third button answers NSAlertFirstButtonReturn + 2.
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

  // The texts wrap, and the alert is as tall as they need: a question cut off at the edge
  // (a long file name or folder) cannot be answered.
  const CGFloat width = 420;
  // The height can start at 0, but the width must be final here, since the wrapped line count is
  // read before the real frame is set.
  auto label = [&](const std::string& text, std::shared_ptr<NSFont> font) {
    auto field = std::dynamic_pointer_cast<NSTextField>(
        NSObject::alloc<NSTextField>()->initWithFrame(NSMakeRect(20, 0, width - 40, 0)));
    field->setStringValue(text);
    field->setFont(std::move(font));
    field->setLineBreakMode(NSLineBreakByWordWrapping);
    return field;
  };
  auto message = label(message_, NSFont::boldSystemFontOfSize(13));
  auto info = label(informative_, NSFont::systemFontOfSize(11));
  const CGFloat messageHeight = std::ceil(message->kxLineCount() * message->kxLineHeight());
  const CGFloat infoHeight = informative_.empty() ? 0 : std::ceil(info->kxLineCount() * info->kxLineHeight());
  // With a 16-point message and 60 points of information this is 22 + 16 + 8 + 60 + 70 = 176;
  // shorter texts get 150.
  const CGFloat height = std::fmax(150, 22 + messageHeight + 8 + infoHeight + 70);
  message->setFrame(NSMakeRect(20, height - 22 - messageHeight, width - 40, messageHeight));
  info->setFrame(NSMakeRect(20, height - 30 - messageHeight - infoHeight, width - 40, infoHeight));
  auto window =
      NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, width, height), NSTitledWindowMask);
  window->setTitle(message_);
  NSView* content = window->contentView();
  content->addSubview(message);
  content->addSubview(info);
  auto target = NSObject::alloc<AlertButtonTarget>();
  // Buttons run from right to left, 80 wide with gaps of 20: the first starts at x = 310, the
  // second at 210.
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

  // Called at most once, after the first event pass. A scripted answer wins over the headless
  // default and is used up; with neither, the session waits for the user.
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
  // An aborted session, as when the window disappears, counts as the first button, so callers
  // never see a code below it.
  return code < NSAlertFirstButtonReturn ? NSAlertFirstButtonReturn : code;
}
