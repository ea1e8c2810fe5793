// The render thread's hand-off of tap blocks: copies into blocks made when the editor binds,
// about a second of them; a main thread further behind loses blocks, counted and logged,
// and the render thread still allocates nothing (the rtsan build checks that part). The
// blocks it does handle keep their place in time: the analysis notification's frames.
#include "EditorRig.h"

#include "KantorixAnalysisNotification.h"
#include "TapBlockPool.h"

#include <AppKit/NSTextField.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSValue.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// The first frames of the blocks the editor reports, as a host (kantorix-host --pitch-log)
// takes them from the analysis notification.
class FrameRecorder : public NSObject {
 public:
  explicit FrameRecorder(std::vector<uint64_t>* frames) : frames_(frames) {}
  void blockHandled(const std::shared_ptr<NSNotification>& notification) {
    auto frame =
        std::dynamic_pointer_cast<NSNumber>(notification->userInfo()->objectForKey(KANTORIX_ANALYSIS_FRAME));
    frames_->push_back(frame ? frame->unsignedLongLongValue() : ~uint64_t(0));
  }
  std::vector<uint64_t>* frames_;
};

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
  std::vector<uint64_t> frames;
  auto recorder = NSObject::alloc<FrameRecorder>(&frames);
  NSNotificationCenter::defaultCenter()->addObserver(
      recorder, makeSelector("blockHandled:", &FrameRecorder::blockHandled), KANTORIX_ANALYSIS_NOTIFICATION,
      nil);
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

  // The blocks after the drop are reported where they lie in the stream, six blocks on,
  // not as if they followed the last block handled.
  NSNotificationCenter::defaultCenter()->removeObserver(recorder.get());
  std::vector<uint64_t> expected;
  for (uint64_t block = 0; block < TapBlockPool::kBlocks; ++block)
    expected.push_back(block * rig.tapFrames());
  for (uint64_t block = TapBlockPool::kBlocks + 6; block < TapBlockPool::kBlocks + 9; ++block)
    expected.push_back(block * rig.tapFrames());
  EXPECT_EQ(frames, expected);
}

}  // namespace
