// The render thread's hand-off of tap blocks: copies into blocks made when the editor binds,
// about a second of them; a main thread further behind loses blocks, counted and logged,
// and the render thread still allocates nothing (the rtsan build checks that part).
#include "EditorRig.h"

#include "TapBlockPool.h"

#include <AppKit/NSTextField.h>
#include <Foundation/NSLog.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

TEST(EditorHandOff, BlocksComeFromAPoolMadeAtBindingAndDropWhenTheMainThreadFallsBehind) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  TapBlockPool* pool = view->tapBlockPool();
  ASSERT_NE(pool, nullptr) << "no pool after binding";
  EXPECT_GE(pool->capacityFrames(), KantorixTapLength(192000.0))
      << "the blocks of the highest usual rate fit";
  EXPECT_EQ(pool->freeBlocks(), TapBlockPool::kBlocks);
  static_assert(TapBlockPool::kBlocks >= 22, "about a second of blocks at 22 a second");

  std::vector<std::string> logged;
  std::mutex lock;
  NSLogSink previous = NSLogSetSink([&](const std::string& message, const std::string&) {
    std::lock_guard<std::mutex> guard(lock);
    logged.push_back(message);
  });
  // The main thread does not run while these are rendered: the pool runs dry after its
  // blocks, and the rest are dropped.
  rig.renderBlocksUndelivered(int(TapBlockPool::kBlocks) + 6, {440.0, 0.5});
  EXPECT_EQ(pool->freeBlocks(), 0u);
  EXPECT_EQ(pool->dropped(), 6u);
  rig.drainHandOffs();
  EXPECT_EQ(pool->freeBlocks(), TapBlockPool::kBlocks) << "every delivered block is free again";
  EXPECT_TRUE(rig.pumpUntil([&] {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& line : logged)
      if (line.find("6 tap blocks were dropped") != std::string::npos) return true;
    return false;
  })) << "the drops were not reported";
  NSLogSetSink(previous);

  view->enableNoteButtons(NO);
  rig.renderBlocks(3, {440.0, 0.5});
  EXPECT_TRUE(view->mIsNoteButtonEnabled) << "blocks flow again";
  EXPECT_EQ(pool->dropped(), 6u);
  EXPECT_EQ(textOf(view->uiNoteText), "A");
}

}  // namespace
