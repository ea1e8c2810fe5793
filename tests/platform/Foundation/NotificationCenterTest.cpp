// NSNotificationCenter: matching by name and sender, weak observers, removal at any time.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include "FoundationTestSupport.h"

#include <thread>

namespace {

// Registers Recorder objects with a notification centre, posts by name and sender, and reads the
// recorders' calls to see what was delivered. A post delivers before it returns, so the tests
// assert straight afterwards and need no run loop. Several tests use a recorder's onCall hook to
// remove or destroy observers in the middle of a delivery. The fixture's tests each have their own
// centre, while the last test uses the process-wide one and has to take its observer off again.
const char* const kOneShot = "org.kantorix.tests.oneshot";

// Falls back to "?" when the argument is not a notification or has no name, so a wrong delivery
// shows up as a failed comparison instead of a null dereference.
std::string nameOf(const id& argument) {
  auto n = std::dynamic_pointer_cast<NSNotification>(argument);
  return n && n->name() ? n->name()->str() : "?";
}

class NotificationCenterTest : public ::testing::Test {
 protected:
  // A centre of its own per test, so that no registration leaks between tests...
  std::shared_ptr<NSNotificationCenter> center = NSObject::alloc<NSNotificationCenter>();
};

TEST_F(NotificationCenterTest, NilObjectReceivesPostsFromAnySenderAndObjectFilters) {
  auto anySender = NSObject::alloc<Recorder>();
  auto onlyGraphA = NSObject::alloc<Recorder>();
  auto graphA = NSObject::alloc<NSObject>();
  auto graphB = NSObject::alloc<NSObject>();
  center->addObserver(anySender, Recorder::noteSelector(), kOneShot, nil);
  center->addObserver(onlyGraphA, Recorder::noteSelector(), kOneShot, graphA);
  // Of the four posts, anySender matches the first three by name alone. Only the first matches
  // onlyGraphA: a post with a nil sender does not reach a registration made for a particular
  // object.
  center->postNotificationName(kOneShot, graphA);
  center->postNotificationName(kOneShot, graphB);
  center->postNotificationName(kOneShot, nil);
  center->postNotificationName("another name", graphA);
  EXPECT_EQ(anySender->calls.size(), 3u);
  ASSERT_EQ(onlyGraphA->calls.size(), 1u);
  auto n = std::dynamic_pointer_cast<NSNotification>(onlyGraphA->calls[0]);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->name() == kOneShot);
  EXPECT_EQ(n->object(), graphA);
  EXPECT_EQ(n->userInfo(), nullptr);
}

TEST_F(NotificationCenterTest, NilNameObservesEveryNameAndUserInfoArrives) {
  auto all = NSObject::alloc<Recorder>();
  // With both name and sender nil, the registration filters nothing out.
  center->addObserver(all, Recorder::noteSelector(), nil, nil);
  center->postNotificationName("a", nil);
  center->postNotificationName("b", nil, NSDictionary::dictionaryWithObject(NSStr("v"), "k"));
  ASSERT_EQ(all->calls.size(), 2u);
  EXPECT_EQ(nameOf(all->calls[0]), "a");
  auto second = std::dynamic_pointer_cast<NSNotification>(all->calls[1]);
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(second->userInfo()->objectForKey("k")) == "v");
  // Neither call has a name to match, and even this observer of every name must not hear of them.
  center->postNotification(nil);
  center->postNotificationName(nil, nil);
  EXPECT_EQ(all->calls.size(), 2u) << "nil notifications and names post nothing";
}

TEST_F(NotificationCenterTest, RemovedObserverIsNeverCalledAgain) {
  auto view = NSObject::alloc<Recorder>();
  auto graph = NSObject::alloc<NSObject>();
  center->addObserver(view, Recorder::noteSelector(), kOneShot, nil);
  center->addObserver(view, Recorder::noteSelector(), "frame", graph);
  // Takes away the kOneShot registration only, so of the next two posts just "frame" arrives.
  center->removeObserver(view, kOneShot, nil);
  center->postNotificationName(kOneShot, nil);
  center->postNotificationName("frame", graph);
  ASSERT_EQ(view->calls.size(), 1u) << "only the named registration went";
  EXPECT_EQ(nameOf(view->calls[0]), "frame");
  // Without a name, this drops whatever is left for the observer.
  center->removeObserver(view);
  center->postNotificationName("frame", graph);
  EXPECT_EQ(view->calls.size(), 1u);
}

TEST_F(NotificationCenterTest, DestroyedObserverIsNeverCalled) {
  auto survivor = NSObject::alloc<Recorder>();
  {
    auto gone = NSObject::alloc<Recorder>();
    // The centre holds its observers weakly, so the recorder dies at the end of this block and
    // leaves a registration behind without removing it.
    center->addObserver(gone, Recorder::noteSelector(), kOneShot, nil);
  }
  center->addObserver(survivor, Recorder::noteSelector(), kOneShot, nil);
  center->postNotificationName(kOneShot, nil);  // would touch freed memory if held by pointer
  EXPECT_EQ(survivor->calls.size(), 1u);
}

TEST_F(NotificationCenterTest, AnObserverMayRemoveAnotherOrItselfDuringDelivery) {
  auto first = NSObject::alloc<Recorder>();
  auto second = NSObject::alloc<Recorder>();
  auto third = NSObject::alloc<Recorder>();
  // Alters the set of registrations while the centre is still working through it, taking out both
  // the next observer in line and the one being called.
  first->onCall = [&](const id&) {
    center->removeObserver(second);
    center->removeObserver(first);
  };
  // Registration order matters here: first has to be called before second for the removal to come
  // in time.
  center->addObserver(first, Recorder::noteSelector(), kOneShot, nil);
  center->addObserver(second, Recorder::noteSelector(), kOneShot, nil);
  center->addObserver(third, Recorder::noteSelector(), kOneShot, nil);
  center->postNotificationName(kOneShot, nil);
  EXPECT_EQ(first->calls.size(), 1u);
  EXPECT_EQ(second->calls.size(), 0u) << "removed while the post was under way";
  EXPECT_EQ(third->calls.size(), 1u);
  // A second post shows that the removals lasted and that third's registration was not harmed.
  center->postNotificationName(kOneShot, nil);
  EXPECT_EQ(first->calls.size(), 1u);
  EXPECT_EQ(third->calls.size(), 2u);
}

TEST_F(NotificationCenterTest, ObserverDestroyedDuringDeliveryByAnotherIsNotCalled) {
  auto killer = NSObject::alloc<Recorder>();
  auto victim = NSObject::alloc<Recorder>();
  std::weak_ptr<Recorder> weakVictim = victim;
  // This is the only strong pointer to the victim, so the reset destroys it in mid-post. It works
  // only if the centre does not hold later observers strongly while it calls earlier ones.
  killer->onCall = [&](const id&) { victim.reset(); };
  center->addObserver(killer, Recorder::noteSelector(), kOneShot, nil);
  center->addObserver(victim, Recorder::noteSelector(), kOneShot, nil);
  center->postNotificationName(kOneShot, nil);
  // An expired pointer after the post means that no strong reference to the victim remained.
  EXPECT_TRUE(weakVictim.expired());
}

// An observer that removes itself from its destructor, as the editor view does.
class SelfRemoving : public Recorder {
 public:
  explicit SelfRemoving(std::shared_ptr<NSNotificationCenter> c) : center(std::move(c)) {}
  // Removal goes by plain address because no shared_ptr to the object can be obtained any more
  // once its destructor runs.
  ~SelfRemoving() override { center->removeObserver(this); }
  // The strong reference keeps the centre alive for the destructor's call. It makes no cycle,
  // since the centre refers to its observers weakly.
  std::shared_ptr<NSNotificationCenter> center;
};

TEST_F(NotificationCenterTest, RemovalFromTheObserversDestructor) {
  auto other = NSObject::alloc<Recorder>();
  {
    auto view = NSObject::alloc<SelfRemoving>(center);
    center->addObserver(view, Recorder::noteSelector(), kOneShot, nil);
  }
  // Registered only after the view's destructor has run, so the post also shows that the centre
  // still works after such a removal.
  center->addObserver(other, Recorder::noteSelector(), kOneShot, nil);
  center->postNotificationName(kOneShot, nil);
  EXPECT_EQ(other->calls.size(), 1u);
}

TEST_F(NotificationCenterTest, DeliveryIsSynchronousOnThePostingThread) {
  auto observer = NSObject::alloc<Recorder>();
  // A plain variable is enough: the other thread writes it, and it is read only after the join.
  std::thread::id deliveredOn;
  observer->onCall = [&](const id&) { deliveredOn = std::this_thread::get_id(); };
  center->addObserver(observer, Recorder::noteSelector(), kOneShot, nil);
  std::thread::id poster;
  std::thread t([&] {
    poster = std::this_thread::get_id();
    center->postNotificationName(kOneShot, nil);
  });
  t.join();
  EXPECT_EQ(deliveredOn, poster);
}

TEST_F(NotificationCenterTest, RefusesNilObserverAndInvalidSelector) {
  LogCapture log;
  auto observer = NSObject::alloc<Recorder>();
  EXPECT_FALSE(center->addObserver(nil, Recorder::noteSelector(), kOneShot, nil));
  EXPECT_FALSE(center->addObserver(observer, SEL(), kOneShot, nil));
  // One message for each of the two refusals.
  EXPECT_EQ(log.messages().size(), 2u);
  // Removing a null observer must do nothing, and the post after it finds no registration, since
  // both attempts were refused.
  center->removeObserver(nullptr);
  center->postNotificationName(kOneShot, nil);
  EXPECT_TRUE(observer->calls.empty());
}

TEST(DefaultNotificationCenter, IsOneObjectForTheProcess) {
  EXPECT_EQ(NSNotificationCenter::defaultCenter(), NSNotificationCenter::defaultCenter());
  auto observer = NSObject::alloc<Recorder>();
  NSNotificationCenter::defaultCenter()->addObserver(observer, Recorder::noteSelector(), kOneShot, nil);
  NSNotificationCenter::defaultCenter()->postNotificationName(kOneShot, nil);
  // This centre outlives the test, so the registration has to be removed by hand. The call was
  // already recorded during the post.
  NSNotificationCenter::defaultCenter()->removeObserver(observer);
  EXPECT_EQ(observer->calls.size(), 1u);
}

}  // namespace
