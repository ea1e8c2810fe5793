// The save panel operated from the keyboard inside its modal loop (offscreen): what the user
// types is what is chosen, the folder can be changed, a choice that cannot be saved to is
// refused in the panel, and an existing file is replaced only after the user says so.
#include <gtest/gtest.h>

#include "TestViews.h"

#include <Foundation/NSRunLoop.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own fresh folder tree, named by process id so that parallel runs do not share
// it. HOME points into that tree for the length of a test, so a typed "~" resolves to a known
// place.
struct SavePanelKeys : ::testing::Test {
  fs::path folder = fs::temp_directory_path() / ("kantorix-savepanel-" + std::to_string(getpid()));
  std::string oldHome;
  void SetUp() override {
    NSApplication::setHeadless(YES);
    KXSavePanelScript::clear();
    KXAlertScript::clear();
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / "home");
    // A directory carrying the name that typing "taken" gives once the extension is added, which
    // is how the "is a folder" refusal is reached.
    fs::create_directories(folder / "taken.kxf");
    fs::create_directories(folder / "locked");
    // Mode 0500 leaves reading and entering but takes away writing, even for the owner.
    chmod((folder / "locked").c_str(), 0500);
    std::ofstream(folder / "plain") << "a file";
    std::ofstream(folder / "kept.kxf") << "old";
    // Copied into a string before setenv runs, because the pointer from getenv may not survive a
    // change of the variable.
    if (const char* home = std::getenv("HOME")) oldHome = home;
    setenv("HOME", (folder / "home").c_str(), 1);
  }
  void TearDown() override {
    setenv("HOME", oldHome.c_str(), 1);
    chmod((folder / "locked").c_str(), 0700);
    fs::remove_all(folder);
    KXAlertScript::clear();
  }
  // A folder the file system does not let us write to; empty when there is none (root may
  // write everywhere but to what the kernel keeps read-only).
  std::string unwritableFolder() const {
    // Creating a file in a directory takes both write and search permission, so both are asked
    // for. Root passes this for "locked" whatever its mode bits, hence the second candidate.
    for (const std::string& f : {(folder / "locked").string(), std::string("/proc/1")})
      if (access(f.c_str(), W_OK | X_OK) != 0) return f;
    return "";
  }
};

// The user inside the panel's first pass: types the name (which replaces the selected stem),
// then with Tab the folder (which replaces the whole folder), and presses Return. Headless,
// the panel cancels after that pass unless it has ended.
class PanelUser : public NSObject {
 public:
  // Runs from inside the modal loop, where runPanel scheduled it. The results are left in the
  // fields below, and runPanel reads them once the loop has ended.
  void act() {
    NSWindow* w = panel->kxWindow();
    // A failed ASSERT returns from act() alone; runPanel still goes on to collect its results.
    ASSERT_TRUE(w);
    // Read before any key is sent, since the first one would change the selection.
    selectedOnOpening = panel->kxNameField()->kxSelectedRange();
    // Control-A widens the selection from the stem to the whole name. Without it, typing
    // "take.kxf" over "Untitled" would leave the old extension behind and give "take.kxf.kxf".
    if (selectAll) KXSimulateKeyEvent(w, "\x01", "a", NSControlKeyMask, 0);
    // Deletes whatever is selected, so the field becomes empty only together with selectAll; alone
    // it would leave ".kxf".
    if (erase) KXSimulateKey(w, KXKeyCodeDelete, "\x7f");
    KXSimulateTyping(w, name);
    if (folder) {
      KXSimulateKey(w, KXKeyCodeTab, "\t");
      // Typing an empty string sends nothing that could replace the selected folder, so an empty
      // one has to be deleted explicitly.
      if (folder->empty()) KXSimulateKey(w, KXKeyCodeDelete, "\x7f");
      KXSimulateTyping(w, *folder);
    }
    KXSimulateKey(w, KXKeyCodeReturn, "\r");
    // Still open (refused, or the question answered Cancel): where the keyboard went back to,
    // and whether the refusal's label has the lines for all of it.
    if (panel->kxWindow()) {
      focusOnFolder = w->firstResponder() == panel->kxFolderField();
      NSTextField* refusal = panel->kxRefusalField();
      // A wrapping label fits when its lines together are no taller than the frame; a single-line
      // one when its text is no wider than the frame less 2. After an accepted choice this is not
      // reached and the field stays false.
      refusalShownWhole =
          refusal->lineBreakMode() == NSLineBreakByWordWrapping
              ? refusal->kxLineCount() * refusal->kxLineHeight() <= refusal->frame().size.height
              : KXTextSize(refusal->stringValue(), refusal->font()).width <= refusal->frame().size.width - 2;
    }
  }
  // Not owned: runPanel holds the panel until runModal has returned.
  NSSavePanel* panel = nullptr;
  std::string name;
  // No value leaves the folder field alone; an empty string clears it.
  std::optional<std::string> folder;
  bool selectAll = false, erase = false;
  NSRange selectedOnOpening;
  bool focusOnFolder = false;
  bool refusalShownWhole = false;
};

// Results copied out by value, as the panel and its user are local to runPanel.
struct PanelRun {
  NSInteger answer;
  std::string filename;
  std::string refusal;
  bool focusOnFolder;
  NSRange selectedOnOpening;
  bool refusalShownWhole;
};

PanelRun runPanel(const std::string& directory, const std::string& name, std::optional<std::string> folder,
                  bool selectAll = false, bool erase = false) {
  auto panel = NSSavePanel::savePanel();
  panel->setDirectory(directory);
  panel->setRequiredFileType("kxf");
  auto user = NSObject::alloc<PanelUser>();
  user->panel = panel.get();
  user->name = name;
  user->folder = folder;
  user->selectAll = selectAll;
  user->erase = erase;
  // Has to be queued before runModal, which does not return until the panel has ended. The modal
  // mode makes it fire within that loop.
  user->performSelector(makeSelector("act", &PanelUser::act), nil, 0,
                        NSArray::arrayWithObject(NSModalPanelRunLoopMode));
  const NSInteger answer = panel->runModal();
  return {answer,
          panel->filename(),
          panel->kxRefusal(),
          user->focusOnFolder,
          user->selectedOnOpening,
          user->refusalShownWhole};
}

}  // namespace

TEST_F(SavePanelKeys, WhatIsTypedIsWhatIsChosen) {
  const std::string d = folder.string();
  // Rows that type an extension or a path set selectAll, so the whole proposed name gives way; the
  // others keep its ".kxf".
  struct Row {
    const char* name;
    std::string typed;
    std::optional<std::string> folder;  // typed into the folder field after Tab
    bool selectAll;
    std::string filename;
  } rows[] = {
      {"typing replaces the selected stem", "take", std::nullopt, false, d + "/take.kxf"},
      {"a name with the extension gets no second one", "take.kxf", std::nullopt, true, d + "/take.kxf"},
      {"a name without it gets it", "take", std::nullopt, true, d + "/take.kxf"},
      {"another extension gets the required one after it", "take.txt", std::nullopt, true,
       d + "/take.txt.kxf"},
      {"an absolute folder", "take", d + "/sub", false, d + "/sub/take.kxf"},
      {"a relative folder is taken in the proposed one", "take", "sub", false, d + "/sub/take.kxf"},
      {"dot-dot steps up", "take", "sub/..", false, d + "/take.kxf"},
      {"a tilde is the home folder", "take", "~", false, d + "/home/take.kxf"},
      {"a name below the folder", "sub/take", std::nullopt, true, d + "/sub/take.kxf"},
      {"a name that is a path of its own", d + "/home/take", std::nullopt, true, d + "/home/take.kxf"},
  };
  for (const auto& r : rows) {
    const PanelRun run = runPanel(d, r.typed, r.folder, r.selectAll);
    EXPECT_EQ(run.selectedOnOpening, NSMakeRange(0, 8)) << r.name << ": \"Untitled\" of \"Untitled.kxf\"";
    EXPECT_EQ(run.answer, NSFileHandlingPanelOKButton) << r.name << ": " << run.refusal;
    EXPECT_EQ(run.filename, r.filename) << r.name;
    EXPECT_EQ(run.refusal, "") << r.name;
  }
}

TEST_F(SavePanelKeys, WhatCannotBeSavedToIsRefusedInThePanel) {
  const std::string d = folder.string();
  const std::string locked = unwritableFolder();
  // Long enough to put the check that the label shows its whole message to work.
  const std::string longFolder = "/lessons/autumn/week-seven/warm-ups/second-take/missing";
  struct Row {
    const char* name;
    std::string typed;
    std::optional<std::string> folder;
    bool erase;
    std::string refusal;
    // Tells which field the refusal sends the keyboard to: a missing folder typed in the folder
    // field gives true, the same folder typed as part of the name gives false.
    bool focusOnFolder;
  } rows[] = {
      {"no name", "", std::nullopt, true, "Type a name for the file.", false},
      {"no folder", "take", "", false, "Type the folder to save in.", true},
      {"a folder that does not exist", "take", d + "/missing", false,
       "The folder \u201c" + d + "/missing\u201d does not exist.", true},
      {"a long folder that does not exist", "take", d + longFolder, false,
       "The folder \u201c" + d + longFolder + "\u201d does not exist.", true},
      {"a folder that is a file", "take", d + "/plain", false, "\u201c" + d + "/plain\u201d is not a folder.",
       true},
      {"a folder below the name that does not exist", "missing/take", std::nullopt, false,
       "The folder \u201c" + d + "/missing\u201d does not exist.", false},
      {"a name that is a folder", "taken", std::nullopt, false,
       "\u201ctaken.kxf\u201d is a folder. Choose another name.", false},
      {"a folder that cannot be written to", "take", locked, false,
       "You cannot save in \u201c" + locked + "\u201d: it is not writable. Choose another folder.", true},
  };
  for (const auto& r : rows) {
    // With no unwritable folder, locked is empty and this row would clear the folder field,
    // drawing the "Type the folder" refusal instead.
    if (r.refusal.rfind("You cannot", 0) == 0 && locked.empty()) continue;
    // One flag drives both selectAll and erase, because emptying the name takes both.
    const PanelRun run = runPanel(d, r.typed, r.folder, r.erase, r.erase);
    EXPECT_EQ(run.answer, NSFileHandlingPanelCancelButton) << r.name;
    EXPECT_EQ(run.filename, "") << r.name;
    EXPECT_EQ(run.refusal, r.refusal) << r.name;
    EXPECT_EQ(run.focusOnFolder, r.focusOnFolder) << r.name;
    EXPECT_TRUE(run.refusalShownWhole) << r.name << ": the refusal is cut off";
  }
  // Comes after the loop so that the remaining rows are still checked before the test is marked as
  // skipped.
  if (locked.empty())
    GTEST_SKIP() << "no folder here refuses writing (run as root): that row was not checked";
}

TEST_F(SavePanelKeys, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string d = folder.string();
  const std::string kept = d + "/kept.kxf";
  struct Row {
    const char* name;
    NSInteger alertAnswer;
    NSInteger answer;
    std::string filename;
  } rows[] = {
      {"Replace", NSAlertFirstButtonReturn, NSFileHandlingPanelOKButton, kept},
      {"Cancel returns to the panel", NSAlertSecondButtonReturn, NSFileHandlingPanelCancelButton, ""},
  };
  for (const auto& r : rows) {
    KXAlertScript::clear();
    // The answer must be waiting before the panel runs, since the question comes up while act() is
    // pressing Return.
    KXAlertScript::enqueue(r.alertAnswer);
    const size_t before = KXAlertScript::shownAlerts().size();
    const PanelRun run = runPanel(d, "kept", std::nullopt);
    // Fatal, because back() below needs at least one alert in the list.
    ASSERT_EQ(KXAlertScript::shownAlerts().size(), before + 1) << r.name << ": the user was asked";
    EXPECT_EQ(KXAlertScript::shownAlerts().back(),
              "\u201ckept.kxf\u201d already exists. Do you want to replace it?\nA file with the same name "
              "already exists in \u201c" +
                  d + "\u201d. Replacing it will overwrite its current contents.");
    // After Cancel the panel is open again with no more keys coming, so the headless run ends it
    // with the Cancel answer and an empty filename.
    EXPECT_EQ(run.answer, r.answer) << r.name;
    EXPECT_EQ(run.filename, r.filename) << r.name;
  }
  // A script has decided already: it is not asked.
  const size_t before = KXAlertScript::shownAlerts().size();
  // kept.kxf still exists here, as no row writes or removes it, so an unchanged alert count shows
  // that the question was passed over rather than not needed.
  KXSavePanelScript::enqueue({kept, false, true});
  auto panel = NSSavePanel::savePanel();
  panel->setRequiredFileType("kxf");
  EXPECT_EQ(panel->runModal(), NSFileHandlingPanelOKButton);
  EXPECT_EQ(panel->filename(), kept);
  EXPECT_EQ(KXAlertScript::shownAlerts().size(), before);
}
