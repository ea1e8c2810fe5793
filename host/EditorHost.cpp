#include "EditorHost.h"

#include "TraceFile.h"
#include "TraceGeometry.h"

#include "AtomicFile.h"
#include "HostError.h"

#include "KXAU_KantorixGraph.h"
#include "KXAU_StatusIndicator.h"
#include "KantorixCocoaUIView.h"
#include "KantorixEditorDefaults.h"

#include <AUHost/AUHostEditor.h>
#include <AppKit/KXEventSimulation.h>
#include <AppKit/NSButton.h>
#include <Foundation/NSData.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/KXClock.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSUserDefaults.h>

#include <sys/stat.h>

#include <chrono>
#include <exception>

struct EditorHost::Parts {
  std::shared_ptr<NSView> view;
  std::shared_ptr<NSWindow> window;
  std::chrono::steady_clock::time_point lastShown;  // runPending's last look at the window
};

EditorHost::EditorHost(AudioUnit unit, bool headless) : parts_(std::make_unique<Parts>()), headless_(headless) {
  // Only a unit that names an editor brings up the application.
  if (auhost::EditorLocation where = auhost::locateEditor(unit); !where.problem.empty()) {
    reason_ = where.problem;
    return;
  }
  try {
    NSApplication::setHeadless(headless);
    auto app = NSApplication::sharedApplication();
    auhost::EditorView editor = auhost::openEditorView(unit, NSMakeSize(400, 300));
    if (!editor) {
      reason_ = editor.problem;
      return;
    }
    parts_->view = editor.view;
    NSSize size = parts_->view->frame().size;
    parts_->window = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(120, 120, size.width, size.height));
    if (!parts_->window) {
      reason_ = "no window for the editor";
      return;
    }
    parts_->window->setTitle("Kantorix");
    parts_->window->setContentView(parts_->view);
    parts_->window->makeKeyAndOrderFront(nil);
    headless_ = NSApplication::isHeadless();
    available_ = true;
  } catch (const std::exception& e) {
    reason_ = std::string("the editor failed to open: ") + e.what();
  }
}

EditorHost::~EditorHost() {
  try {
    if (parts_->window) parts_->window->close();
    // Deliveries already queued for the view run now, so that it can go before the unit does.
    if (available_) runFor(0.05);
  } catch (const std::exception&) {
  }
  parts_->window.reset();
  parts_->view.reset();
}

void EditorHost::runFor(double seconds) {
  // The application's loop measures `seconds` on the run loop's clock, which stands still
  // while an offline render drives it (a refusal may unwind to here before it ends).
  if (KXClockIsDriven()) {
    runPending();
    return;
  }
  if (!available_) {
    KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, seconds, false);
    return;
  }
  NSApplication::sharedApplication()->kxRunFor(seconds, NSDefaultRunLoopMode);
}

bool EditorHost::runPending() {
  // A pass that runs a source returns at once; the pass that runs none has fired the timers due.
  bool idle = false;
  for (int pass = 0; pass < 100000 && !idle; ++pass)
    idle = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true) != kCFRunLoopRunHandledSource;
  if (!available_ || headless_) return idle;
  const auto now = std::chrono::steady_clock::now();
  if (now - parts_->lastShown < std::chrono::milliseconds(30)) return idle;
  parts_->lastShown = now;
  // Seconds 0: one pass, never a wait, also while the clock stands still.
  NSApplication::sharedApplication()->kxRunFor(0, NSDefaultRunLoopMode);
  return idle;
}

void EditorHost::finishQueuedWork(double quietSeconds, double limitSeconds) {
  if (!available_) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  // Each delivery is a run loop source; a slice in which none fires means the queue is empty.
  while (std::chrono::steady_clock::now() < until &&
         CFRunLoopRunInMode(kCFRunLoopDefaultMode, quietSeconds, true) == kCFRunLoopRunHandledSource) {
  }
}

bool EditorHost::windowClosed() const { return available_ && parts_->window && !parts_->window->isVisible(); }

void EditorHost::writeScreenshot(const std::string& path) {
  if (!available_) throw HostError("editor not available: " + reason_);
  if (!parts_->window->writePNG(path)) throw HostError("cannot write the screenshot '" + path + "'");
}

std::string EditorHost::saveTrace(const std::string& path) {
  if (!available_) throw HostError("editor not available: " + reason_);
  SEL save = NSClassRegistry::action(parts_->view->className(), "iaSaveButton:");
  if (!save) throw HostError("the editor has no Save action");
  const std::string suffix = ".kxf";
  const bool hasSuffix = path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  const std::string written = hasSuffix ? path : path + suffix;
  // The action answers nothing; what it did shows in the file system. A file that was there
  // before must have been replaced (a new file, or at least new contents), else the save
  // failed and the old file is only what an earlier run left.
  struct stat before {};
  const bool existed = stat(written.c_str(), &before) == 0;
  KXSavePanelScript::clear();
  KXSavePanelScript::enqueue({path, false, true});
  save(parts_->view.get(), nil);
  KXSavePanelScript::clear();
  struct stat after {};
  const bool replaced = stat(written.c_str(), &after) == 0 &&
                        (!existed || after.st_ino != before.st_ino || after.st_dev != before.st_dev ||
                         after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
  if (!replaced) throw HostError("the editor did not save the trace to '" + written + "'");
  return written;
}

namespace {

// The editor's own view class, reached through its header without linking the bundle: only
// virtual calls and public fields are used, and the class is told by name, not by RTTI.
KantorixCocoaUIView* kantorixView(NSView* view) {
  if (!view || std::string(view->className()) != KantorixCocoaUIView::kClassName) return nullptr;
  return static_cast<KantorixCocoaUIView*>(view);
}

}  // namespace

void EditorHost::openTrace(const std::string& path) {
  if (!available_) throw HostError("editor not available: " + reason_);
  std::vector<unsigned char> bytes = readWholeFile(path);
  KantorixCocoaUIView* view = kantorixView(parts_->view.get());
  if (!view || !view->uiKantorixGraph) throw HostError("the editor has no trace graph to open '" + path + "' in");
  if (!view->uiKantorixGraph->setData(NSData::dataWithBytes(bytes.data(), bytes.size()))) {
    // setData: answers only NO; the file format's own check says why.
    const auto check = kantorix::trace::checkTraceBytes(bytes.data(), bytes.size(), kantorix::trace::kMaxColumns);
    throw HostError("the graph refuses '" + path + "': " +
                    (check.accepted ? "no room for its " + std::to_string(check.columns) + " columns" : check.error));
  }
}

void EditorHost::pressNote(int pitchClass, bool shift, bool control) {
  if (!available_) throw HostError("editor not available: " + reason_);
  KantorixCocoaUIView* view = kantorixView(parts_->view.get());
  NSButton* button = view ? view->noteButtonForPitchClass(pitchClass) : nullptr;
  if (!button) throw HostError("the editor has no note button for pitch class " + std::to_string(pitchClass));
  // The note buttons read the modifiers of the current event: Shift 0x20000, Control 0x40000.
  KXSimulateClick(button, (shift ? 0x20000u : 0u) | (control ? 0x40000u : 0u));
}

long EditorHost::pitchesAccepted() const {
  KantorixCocoaUIView* view = available_ ? kantorixView(parts_->view.get()) : nullptr;
  return view && view->uiStatusIndicator ? view->uiStatusIndicator->status : -1;
}

void EditorHost::rememberFilterNoise(bool on) {
  NSUserDefaults::standardUserDefaults()->setBool(on ? YES : NO, kKantorixDefaultFilterNoise);
}
