// The class registry: create by name, outlets and actions through superclasses.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

namespace {

class KXTestBase : public NSObject {
  KX_CLASS_NAME(KXTestBase)

 public:
  void iaReset(const id&) { ++resets; }
  std::shared_ptr<NSString> uiLabel;
  int resets = 0;
  NSRect frame;
};

class KXTestDerived : public KXTestBase {
  KX_CLASS_NAME(KXTestDerived)

 public:
  void iaGo(const id&) { ++goes; }
  int goes = 0;
};

NSClassDescription describeBase() {
  NSClassDescription d;
  d.name = "KXTestBase";
  d.create = [](NSRect frame) -> id {
    auto o = NSObject::alloc<KXTestBase>();
    o->frame = frame;
    return o;
  };
  d.outlets["uiLabel"] = [](NSObject* object, const id& value) {
    auto* self = dynamic_cast<KXTestBase*>(object);
    auto label = std::dynamic_pointer_cast<NSString>(value);
    if (!self || (value && !label)) return false;
    self->uiLabel = label;
    return true;
  };
  d.actions["iaReset:"] = makeSelector("iaReset:", &KXTestBase::iaReset);
  return d;
}

NSClassDescription describeDerived() {
  NSClassDescription d;
  d.name = "KXTestDerived";
  d.superclassName = "KXTestBase";
  d.create = [](NSRect) -> id { return NSObject::alloc<KXTestDerived>(); };
  d.actions["iaGo:"] = makeSelector("iaGo:", &KXTestDerived::iaGo);
  return d;
}

NSClassDescription describeFailing() {
  NSClassDescription d;
  d.name = "KXTestFailing";
  d.create = [](NSRect) -> id { return nil; };
  return d;
}

KX_REGISTER_CLASS(KXTestBase, describeBase);
KX_REGISTER_CLASS(KXTestDerived, describeDerived);
KX_REGISTER_CLASS(KXTestFailing, describeFailing);

TEST(ClassRegistry, CreatesByNameWithTheFrame) {
  auto base = std::dynamic_pointer_cast<KXTestBase>(NSClassRegistry::create("KXTestBase", NSMakeRect(1, 2, 3, 4)));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->frame, NSMakeRect(1, 2, 3, 4));
  EXPECT_EQ(NSClassRegistry::create("KXTestFailing"), nullptr) << "a failed initialisation";
  EXPECT_EQ(NSClassRegistry::create("Unknown"), nullptr);
}

TEST(ClassRegistry, OutletsAndActionsAreInherited) {
  auto derived = std::dynamic_pointer_cast<KXTestDerived>(NSClassRegistry::create("KXTestDerived"));
  ASSERT_NE(derived, nullptr);
  EXPECT_TRUE(NSClassRegistry::setOutlet(derived.get(), "uiLabel", NSStr("label")));
  EXPECT_TRUE(derived->uiLabel == "label");
  EXPECT_FALSE(NSClassRegistry::setOutlet(derived.get(), "uiLabel", NSNumber::numberWithInt(1)))
      << "a value of the wrong class";
  EXPECT_TRUE(derived->uiLabel == "label") << "and it changed nothing";
  EXPECT_FALSE(NSClassRegistry::setOutlet(derived.get(), "uiMissing", NSStr("x")));
  EXPECT_FALSE(NSClassRegistry::setOutlet(nullptr, "uiLabel", NSStr("x")));

  SEL reset = NSClassRegistry::action("KXTestDerived", "iaReset:");
  SEL go = NSClassRegistry::action("KXTestDerived", "iaGo:");
  ASSERT_TRUE(reset);
  ASSERT_TRUE(go);
  reset(derived.get());
  go(derived.get());
  EXPECT_EQ(derived->resets, 1);
  EXPECT_EQ(derived->goes, 1);
  EXPECT_FALSE(NSClassRegistry::action("KXTestBase", "iaGo:")) << "a superclass has no subclass actions";
  EXPECT_FALSE(NSClassRegistry::action("Unknown", "iaGo:"));
}

TEST(ClassRegistry, LineageAndSubclasses) {
  auto chain = NSClassRegistry::lineage("KXTestDerived");
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0]->name, "KXTestDerived");
  EXPECT_EQ(chain[1]->name, "KXTestBase");
  EXPECT_TRUE(NSClassRegistry::isSubclass("KXTestDerived", "KXTestBase"));
  EXPECT_FALSE(NSClassRegistry::isSubclass("KXTestBase", "KXTestDerived"));
  EXPECT_NE(chain[0]->codeAddress, nullptr) << "the registrar fills in an address in this module";
}

TEST(ClassRegistry, ACycleInSuperclassesEnds) {
  NSClassDescription a, b;
  a.name = "KXLoopA";
  a.superclassName = "KXLoopB";
  b.name = "KXLoopB";
  b.superclassName = "KXLoopA";
  NSClassRegistry::registerClass(a);
  NSClassRegistry::registerClass(b);
  EXPECT_EQ(NSClassRegistry::lineage("KXLoopA").size(), 2u);
  EXPECT_FALSE(NSClassRegistry::action("KXLoopA", "none"));
  NSClassRegistry::unregisterClass("KXLoopA", nullptr);
  NSClassRegistry::unregisterClass("KXLoopB", nullptr);
  EXPECT_EQ(NSClassRegistry::lookup("KXLoopA"), nullptr);
}

TEST(ClassRegistry, ALaterRegistrationWinsAndTheEarlierReturns) {
  int marker1 = 0, marker2 = 0;
  NSClassDescription first = describeFailing(), second = describeFailing();
  first.name = second.name = "KXTestTwice";
  first.codeAddress = &marker1;
  second.codeAddress = &marker2;
  NSClassRegistry::registerClass(first);
  NSClassRegistry::registerClass(second);
  EXPECT_EQ(NSClassRegistry::lookup("KXTestTwice")->codeAddress, &marker2);
  NSClassRegistry::unregisterClass("KXTestTwice", &marker2);
  EXPECT_EQ(NSClassRegistry::lookup("KXTestTwice")->codeAddress, &marker1);
  NSClassRegistry::unregisterClass("KXTestTwice", &marker1);
  EXPECT_EQ(NSClassRegistry::lookup("KXTestTwice"), nullptr);
}

}  // namespace
