#include "EditorHost.h"

#include "AtomicFile.h"
#include "HostError.h"
#include "OutputPaths.h"
#include "StopSignals.h"
#include "WindowIdentity.h"

#include "KantorixEditorDefaults.h"
#include "TraceFile.h"
#include "TraceGeometry.h"

#include <AUHost/AUHostEditor.h>
#include <AudioToolbox/AudioUnitUtilities.h>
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
#include <Foundation/NSTimer.h>
#include <Foundation/NSValue.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSUserDefaults.h>

#include <sys/stat.h>

#include <chrono>
#include <exception>

namespace {

// The window's size as the user last dragged it, kept per user between runs.
constexpr const char* kWindowWidthKey = "KantorixEditorWindowWidth";
constexpr const char* kWindowHeightKey = "KantorixEditorWindowHeight";
// The window grows in width only: the graph and the lane names follow the width; the
// panels keep their layout and height.
constexpr CGFloat kWidestWindow = 8192;

NSSize rememberedWindowSize() {
  auto defaults = NSUserDefaults::standardUserDefaults();
  return NSMakeSize(CGFloat(defaults->integerForKey(kWindowWidthKey)),
                    CGFloat(defaults->integerForKey(kWindowHeightKey)));
}

class WindowSizeMemory : public NSObject {
 public:
  void windowDidResize(const std::shared_ptr<NSNotification>& notification) {
    auto* window = notification ? dynamic_cast<NSWindow*>(notification->object().get()) : nullptr;
    if (!window) return;
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setInteger(NSInteger(window->contentSize().width), kWindowWidthKey);
    defaults->setInteger(NSInteger(window->contentSize().height), kWindowHeightKey);
  }
};

// A modal panel (the Save panel, its Replace question) runs a loop of its own that never
// returns to the host's: a stop asked meanwhile (Ctrl-C, SIGTERM, the terminal closed) would
// wait for the user to close the panel, and a second Ctrl-C would end the run with its
// outputs lost. So the panel is cancelled, and the run stops as it would anywhere else.
// A menu held open is closed the same way. The panel the host itself answers (--save-trace,
// after the stop) is left alone.
// The host's own work that cannot wait for the panel to close (see workDuringModalLoops) is
// done here too, and also while a control tracks the mouse (the octave menu held open).
class ModalStopper : public NSObject {
 public:
  void check(NSTimer*) {
    if (work) work();
    if (watching && stopRequested()) {
      NSApplication::sharedApplication()->abortModal();
      NSApplication::sharedApplication()->kxCancelTracking();  // the octave menu held open
    }
  }
  bool watching = true;
  std::function<void()> work;
};

constexpr NSTimeInterval kModalStopCheck = 0.05;

}  // namespace

struct EditorHost::Parts {
  std::shared_ptr<NSView> view;
  std::shared_ptr<NSWindow> window;
  std::shared_ptr<WindowSizeMemory> sizeMemory;
  std::shared_ptr<ModalStopper> modalStopper;
  std::shared_ptr<NSTimer> modalStopTimer;          // runs in the modal and tracking modes only
  std::chrono::steady_clock::time_point lastShown;  // runPending's last look at the window
};

EditorHost::EditorHost(AudioUnit unit, bool headless, std::optional<NSSize> windowSize,
                       std::optional<double> scale)
    : parts_(std::make_unique<Parts>()), unit_(unit), headless_(headless) {
  // Only a unit that names an editor brings up the application.
  if (auhost::EditorLocation where = auhost::locateEditor(unit); !where.problem.empty()) {
    reason_ = where.problem;
    return;
  }
  try {
    NSApplication::setHeadless(headless);
    if (scale) NSApplication::kxSetBackingScaleFactor(*scale);
    useKantorixWindowIdentity();
    auto app = NSApplication::sharedApplication();
    auhost::EditorView editor = auhost::openEditorView(unit, NSMakeSize(400, 300));
    if (!editor) {
      reason_ = editor.problem;
      return;
    }
    parts_->view = editor.view;
    NSSize size = parts_->view->frame().size;
    parts_->window = NSObject::alloc<NSWindow>()->initWithContentRect(
        NSMakeRect(120, 120, size.width, size.height),
        NSTitledWindowMask | NSClosableWindowMask | NSResizableWindowMask);
    if (!parts_->window) {
      reason_ = "no window for the editor";
      return;
    }
    parts_->window->setTitle("Kantorix");
    parts_->window->setContentView(parts_->view);
    // The editor's own size is the least; the window is always as tall as the editor.
    parts_->window->setContentMinSize(size);
    parts_->window->setContentMaxSize(NSMakeSize(kWidestWindow, size.height));
    const NSSize wanted = windowSize ? *windowSize : rememberedWindowSize();
    if (wanted.width > 0 && wanted.height > 0) parts_->window->setContentSize(wanted);
    // From here on, what the user does to the window's size is remembered.
    parts_->sizeMemory = NSObject::alloc<WindowSizeMemory>();
    NSNotificationCenter::defaultCenter()->addObserver(
        parts_->sizeMemory, makeSelector("windowDidResize:", &WindowSizeMemory::windowDidResize),
        NSWindowDidResizeNotification, parts_->window);
    parts_->window->makeKeyAndOrderFront(nil);
    parts_->modalStopper = NSObject::alloc<ModalStopper>();
    parts_->modalStopTimer = NSTimer::timerWithTimeInterval(
        kModalStopCheck, parts_->modalStopper, makeSelector("check:", &ModalStopper::check), nil, YES);
    NSRunLoop::mainRunLoop()->addTimer(parts_->modalStopTimer, NSModalPanelRunLoopMode);
    NSRunLoop::mainRunLoop()->addTimer(parts_->modalStopTimer, NSEventTrackingRunLoopMode);
    headless_ = NSApplication::isHeadless();
    available_ = true;
  } catch (const std::exception& e) {
    reason_ = std::string("the editor failed to open: ") + e.what();
  }
}

EditorHost::~EditorHost() {
  if (parts_->modalStopTimer) parts_->modalStopTimer->invalidate();
  try {
    if (parts_->window) parts_->window->close();
    // Deliveries already queued for the view run now, so that it can go before the unit does.
    if (available_) runFor(0.05);
  } catch (const std::exception&) {}
  if (parts_->sizeMemory) NSNotificationCenter::defaultCenter()->removeObserver(parts_->sizeMemory.get());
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
  if (!available_) return idle;
  if (headless_) {
    // A pass that never waits skips the display pass a waiting run loop makes; the marked
    // views are drawn here instead, as in real time. The level meter needs it: its peak
    // falls only from one redraw to the next, and would otherwise stand at the run's loudest.
    parts_->window->displayIfNeeded();
    return idle;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - parts_->lastShown < std::chrono::milliseconds(30)) return idle;
  parts_->lastShown = now;
  // Seconds 0: one pass, never a wait, also while the clock stands still.
  NSApplication::sharedApplication()->kxRunFor(0, NSDefaultRunLoopMode);
  return idle;
}

bool EditorHost::deliverParameters(double limitSeconds) {
  if (!available_) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (KXAUListenerNotificationsPending(unit_)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    runFor(0.001);
  }
  return true;
}

void EditorHost::finishQueuedWork(double quietSeconds, double limitSeconds) {
  if (!available_) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  // Each delivery is a run loop source; a slice in which none fires means the queue is empty.
  while (std::chrono::steady_clock::now() < until &&
         CFRunLoopRunInMode(kCFRunLoopDefaultMode, quietSeconds, true) == kCFRunLoopRunHandledSource) {}
}

void EditorHost::workDuringModalLoops(std::function<void()> work) {
  if (parts_->modalStopper) parts_->modalStopper->work = std::move(work);
}

bool EditorHost::windowClosed() const { return available_ && parts_->window && !parts_->window->isVisible(); }

bool EditorHost::displayLost() const { return available_ && !headless_ && NSApplication::kxDisplayLost(); }

void EditorHost::writeScreenshot(const std::string& path) {
  if (!available_) throw HostError("editor not available: " + reason_);
  if (!parts_->window->writePNG(path)) throw HostError("cannot write the screenshot '" + path + "'");
}

std::string EditorHost::saveTrace(const std::string& path) {
  if (!available_) throw HostError("editor not available: " + reason_);
  SEL save = NSClassRegistry::action(parts_->view->className(), "iaSaveButton:");
  if (!save) throw HostError("the editor has no Save action");
  const std::string written = savedTracePath(path);
  // The action answers nothing; what it did shows in the file system. A file that was there
  // before must have been replaced (a new file, or at least new contents), else the save
  // failed and the old file is only what an earlier run left.
  struct stat before {};
  const bool existed = stat(written.c_str(), &before) == 0;
  KXSavePanelScript::clear();
  KXSavePanelScript::enqueue({path, false, true});
  {
    struct Unwatched {
      ModalStopper& stopper;
      ~Unwatched() { stopper.watching = true; }
    } unwatched{*parts_->modalStopper};
    unwatched.stopper.watching = false;
    save(parts_->view.get(), nil);
  }
  KXSavePanelScript::clear();
  struct stat after {};
  const bool replaced =
      stat(written.c_str(), &after) == 0 &&
      (!existed || after.st_ino != before.st_ino || after.st_dev != before.st_dev ||
       after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
  if (!replaced) throw HostError("the editor did not save the trace to '" + written + "'");
  return written;
}

// The host sees the editor as any Audio Unit host does: the view its factory gave, and in that
// view's tree the controls (by action and tag) and the views of the editor's registered
// classes, with their registered actions and accessibility values.

namespace {

constexpr const char* kGraphClass = "KXAU_KantorixGraph";
constexpr const char* kStatusIndicatorClass = "KXAU_StatusIndicator";

// The integer an NSNumber accessibility value holds, or -1.
long numberValue(NSView* view) {
  auto number = view ? std::dynamic_pointer_cast<NSNumber>(view->accessibilityValue()) : nullptr;
  return number ? static_cast<long>(number->longLongValue()) : -1;
}

}  // namespace

void EditorHost::openTrace(const std::string& path) {
  if (!available_) throw HostError("editor not available: " + reason_);
  std::vector<unsigned char> bytes = readWholeFile(path);
  // The graph's own check of the file format, so that a refusal has words.
  const auto check =
      kantorix::trace::checkTraceBytes(bytes.data(), bytes.size(), kantorix::trace::kMaxColumns);
  if (!check.accepted) throw HostError("the graph refuses '" + path + "': " + check.error);
  NSView* graph = auhost::findViewOfClass(parts_->view.get(), kGraphClass);
  if (!graph ||
      !auhost::performRegisteredAction(graph, "setData:", NSData::dataWithBytes(bytes.data(), bytes.size())))
    throw HostError("the editor has no trace graph to open '" + path + "' in");
  // What the graph holds now says whether it took the file.
  if (numberValue(graph) != check.columns)
    throw HostError("the graph refuses '" + path + "': no room for its " + std::to_string(check.columns) +
                    " columns");
}

void EditorHost::pressNote(int pitchClass, bool shift, bool control) {
  if (!available_) throw HostError("editor not available: " + reason_);
  // The reference note buttons send iaNoteButton: and carry their pitch class as the tag.
  NSControl* button = auhost::findControl(parts_->view.get(), "iaNoteButton:", pitchClass);
  if (!button) throw HostError("the editor has no note button for pitch class " + std::to_string(pitchClass));
  // The note buttons read the modifiers of the current event: Shift 0x20000, Control 0x40000.
  KXSimulateClick(button, (shift ? 0x20000u : 0u) | (control ? 0x40000u : 0u));
}

long EditorHost::pitchesAccepted() const {
  return available_ ? numberValue(auhost::findViewOfClass(parts_->view.get(), kStatusIndicatorClass)) : -1;
}

void EditorHost::rememberFilterNoise(bool on) {
  NSUserDefaults::standardUserDefaults()->setBool(on ? YES : NO, kKantorixDefaultFilterNoise);
}
