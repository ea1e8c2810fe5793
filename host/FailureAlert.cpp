#include "FailureAlert.h"

#include "WindowIdentity.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>

#include <exception>

void showFailureAlert(const std::string& reason) {
  try {
    useKantorixWindowIdentity();
    auto app = NSApplication::sharedApplication();
    // A headless alert would only print the reason again and answer itself.
    if (NSApplication::kxDisplayLost() || !app->kxHasDisplay()) return;
    auto alert = NSAlert::alert();
    // The reason is the alert's headline, so it is also the window's title.
    alert->setMessageText(reason);
    alert->setInformativeText("Kantorix has stopped.");
    alert->addButtonWithTitle("OK");
    alert->runModal();
  } catch (const std::exception&) {
    // Nothing more can be shown; the reason is on standard error.
  }
}
