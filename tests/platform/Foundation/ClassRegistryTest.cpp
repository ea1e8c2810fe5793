// The class registry: create by name, outlets and actions through superclasses.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

namespace {

// Holds the outlet and the reset counter that the subclasses below inherit. Neither is declared
// again in KXTestDerived, so a test that reaches them through the derived name has gone through
// the superclass.
class KXTestBase : public NSObject {
  KX_CLASS_NAME(KXTestBase)

 public:
  void iaReset(const id&) { ++resets; }
  std::shared_ptr<NSString> uiLabel;
  int resets = 0;
  // Filled by the creator in describeBase, and by initWithFrame in KXTestBuilt. KXTestDerived's
  // creator ignores the frame it is given.
  NSRect frame;
};

class KXTestDerived : public KXTestBase {
  KX_CLASS_NAME(KXTestDerived)

 public:
  void iaGo(const id&) { ++goes; }
  int goes = 0;
};

// A description written by hand. It sets no superclassName, so a walk up the superclasses ends
// here.
NSClassDescription describeBase() {
  NSClassDescription d;
  d.name = "KXTestBase";
  d.create = [](NSRect frame) -> id {
    auto o = NSObject::alloc<KXTestBase>();
    o->frame = frame;
    return o;
  };
  // The object comes in as a plain NSObject, and the dynamic_cast also accepts subclasses. That is
  // what lets a KXTestDerived use this same setter. The returned bool says whether the value was
  // taken.
  d.outlets["uiLabel"] = [](NSObject* object, const id& value) {
    auto* self = dynamic_cast<KXTestBase*>(object);
    auto label = std::dynamic_pointer_cast<NSString>(value);
    // The cast gives null for nil and for a wrong class alike, so value is tested too. With nil,
    // value and label are both null and the outlet is cleared; with an NSNumber, value is set but
    // label is null, and the setter returns before uiLabel is touched.
    if (!self || (value && !label)) return false;
    self->uiLabel = label;
    return true;
  };
  d.actions["iaReset:"] = makeSelector("iaReset:", &KXTestBase::iaReset);
  return d;
}

// Linked to its superclass only by the name string. It lists no outlets and only its own action;
// the rest has to be found through KXTestBase.
NSClassDescription describeDerived() {
  NSClassDescription d;
  d.name = "KXTestDerived";
  d.superclassName = "KXTestBase";
  d.create = [](NSRect) -> id { return NSObject::alloc<KXTestDerived>(); };
  d.actions["iaGo:"] = makeSelector("iaGo:", &KXTestDerived::iaGo);
  return d;
}

// A class that is registered but whose creator gives nil.
// ALaterRegistrationWinsAndTheEarlierReturns also uses it as a template, because creation does not
// matter there.
NSClassDescription describeFailing() {
  NSClassDescription d;
  d.name = "KXTestFailing";
  d.create = [](NSRect) -> id { return nil; };
  return d;
}

// These stand at namespace scope, so the tests can look the classes up by name without registering
// them first.
KX_REGISTER_CLASS(KXTestBase, describeBase);
KX_REGISTER_CLASS(KXTestDerived, describeDerived);
KX_REGISTER_CLASS(KXTestFailing, describeFailing);

TEST(ClassRegistry, CreatesByNameWithTheFrame) {
  auto base =
      std::dynamic_pointer_cast<KXTestBase>(NSClassRegistry::create("KXTestBase", NSMakeRect(1, 2, 3, 4)));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->frame, NSMakeRect(1, 2, 3, 4));
  // A creator that gives nil and a name that is not registered end in the same null, so the caller
  // can't tell them apart from the result.
  EXPECT_EQ(NSClassRegistry::create("KXTestFailing"), nullptr) << "a failed initialisation";
  EXPECT_EQ(NSClassRegistry::create("Unknown"), nullptr);
}

TEST(ClassRegistry, OutletsAndActionsAreInherited) {
  auto derived = std::dynamic_pointer_cast<KXTestDerived>(NSClassRegistry::create("KXTestDerived"));
  ASSERT_NE(derived, nullptr);
  // KXTestDerived describes no outlet, so the name has to be found in KXTestBase's description.
  EXPECT_TRUE(NSClassRegistry::setOutlet(derived.get(), "uiLabel", NSStr("label")));
  EXPECT_TRUE(derived->uiLabel == "label");
  EXPECT_FALSE(NSClassRegistry::setOutlet(derived.get(), "uiLabel", NSNumber::numberWithInt(1)))
      << "a value of the wrong class";
  EXPECT_TRUE(derived->uiLabel == "label") << "and it changed nothing";
  // An unknown outlet and, on the next line, a null object are reported as false and do not throw.
  EXPECT_FALSE(NSClassRegistry::setOutlet(derived.get(), "uiMissing", NSStr("x")));
  EXPECT_FALSE(NSClassRegistry::setOutlet(nullptr, "uiLabel", NSStr("x")));

  // Found under the derived name although only KXTestBase describes it. A SEL tests as false when
  // there is no such action, so both are asserted before they are called.
  SEL reset = NSClassRegistry::action("KXTestDerived", "iaReset:");
  SEL go = NSClassRegistry::action("KXTestDerived", "iaGo:");
  ASSERT_TRUE(reset);
  ASSERT_TRUE(go);
  // The selector taken from the superclass runs on the derived object, so it is the derived
  // object's inherited counter that goes up.
  reset(derived.get());
  go(derived.get());
  EXPECT_EQ(derived->resets, 1);
  EXPECT_EQ(derived->goes, 1);
  EXPECT_FALSE(NSClassRegistry::action("KXTestBase", "iaGo:")) << "a superclass has no subclass actions";
  EXPECT_FALSE(NSClassRegistry::action("Unknown", "iaGo:"));
}

TEST(ClassRegistry, LineageAndSubclasses) {
  // The order runs from the class itself up to the root. The size is asserted first because the
  // entries are indexed below.
  auto chain = NSClassRegistry::lineage("KXTestDerived");
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0]->name, "KXTestDerived");
  EXPECT_EQ(chain[1]->name, "KXTestBase");
  EXPECT_TRUE(NSClassRegistry::isSubclass("KXTestDerived", "KXTestBase"));
  EXPECT_FALSE(NSClassRegistry::isSubclass("KXTestBase", "KXTestDerived"));
  EXPECT_NE(chain[0]->codeAddress, nullptr) << "the registrar fills in an address in this module";
}

// Each class names the other as its superclass, so a walk without a guard would go A, B, A, B and
// never return. The expected lineage holds each class once, hence 2.
TEST(ClassRegistry, ACycleInSuperclassesEnds) {
  NSClassDescription a, b;
  a.name = "KXLoopA";
  a.superclassName = "KXLoopB";
  b.name = "KXLoopB";
  b.superclassName = "KXLoopA";
  NSClassRegistry::registerClass(a);
  NSClassRegistry::registerClass(b);
  EXPECT_EQ(NSClassRegistry::lineage("KXLoopA").size(), 2u);
  // No class in the loop has this action, so the search can't stop early at a match and has to end
  // by itself.
  EXPECT_FALSE(NSClassRegistry::action("KXLoopA", "none"));
  // The descriptions were registered without a code address, so null is the address that
  // identifies them. Both are removed to keep the loop out of the registry for later tests.
  NSClassRegistry::unregisterClass("KXLoopA", nullptr);
  NSClassRegistry::unregisterClass("KXLoopB", nullptr);
  EXPECT_EQ(NSClassRegistry::lookup("KXLoopA"), nullptr);
}

// Registered through the builder: a view-like class (initWithFrame), an outlet of each kind
// and an action.
class KXTestBuilt : public KXTestBase {
  KX_CLASS_NAME(KXTestBuilt)

 public:
  // The frame reaches the object through this method, where KXTestBase gets it from the lambda in
  // its description.
  id initWithFrame(NSRect r) {
    frame = r;
    return self();
  }
  void iaGo(const id&) { ++goes; }
  // Counts each call, also one with nil, so the test can tell a setter that was not called from
  // one that stored the same value.
  void keep(const std::shared_ptr<NSString>& value) {
    ++kept;
    uiKept = value;
  }
  // A raw pointer does not own its object, so something else must keep the string alive. In the
  // test below that is the row or the local named before.
  NSString* uiPlain = nullptr;
  std::shared_ptr<NSString> uiShared;
  std::shared_ptr<NSString> uiKept;  // through keep()
  int goes = 0, kept = 0;
};

KX_REGISTER_CLASS(KXTestBuilt, [] {
  // The argument names the superclass, which is how iaReset: is found for this class. Two outlets
  // bind straight to members, one raw and one shared, and the third goes through a setter so that
  // keep() can count.
  return NSClassBuilder<KXTestBuilt>("KXTestBase")
      .outlet("uiPlain", &KXTestBuilt::uiPlain)
      .outlet("uiShared", &KXTestBuilt::uiShared)
      .outlet<NSString>("uiKept", [](KXTestBuilt& self, const std::shared_ptr<NSString>& v) { self.keep(v); })
      .action("iaGo:", &KXTestBuilt::iaGo)
      .build();
});

TEST(ClassRegistry, TheBuilderDescribesCreationOutletsAndActions) {
  const NSClassDescription* d = NSClassRegistry::lookup("KXTestBuilt");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->superclassName, "KXTestBase");
  EXPECT_NE(d->codeAddress, nullptr);
  auto built =
      std::dynamic_pointer_cast<KXTestBuilt>(NSClassRegistry::create("KXTestBuilt", NSMakeRect(5, 6, 7, 8)));
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->frame, NSMakeRect(5, 6, 7, 8)) << "a class with initWithFrame gets the frame";
  NSClassRegistry::action("KXTestBuilt", "iaReset:")(built.get());
  NSClassRegistry::action("KXTestBuilt", "iaGo:")(built.get());
  EXPECT_EQ(built->resets, 1) << "inherited from the superclass named";
  EXPECT_EQ(built->goes, 1);

  auto before = NSStr("before");
  // One assignment to try: the outlet, the value, whether it should be taken, and how to read back
  // what the object holds afterwards.
  struct Row {
    const char* outlet;
    id value;
    bool accepted;
    // A plain function pointer is enough because the three readers capture nothing. Each returns a
    // raw NSObject pointer, so raw and shared outlets can be compared in the same way.
    NSObject* (*held)(const KXTestBuilt&);
  };
  auto plain = [](const KXTestBuilt& b) -> NSObject* { return b.uiPlain; };
  auto shared = [](const KXTestBuilt& b) -> NSObject* { return b.uiShared.get(); };
  auto kept = [](const KXTestBuilt& b) -> NSObject* { return b.uiKept.get(); };
  // Each kind of outlet gets a string, nil and a number: nil is a valid value that clears the
  // outlet, and the number is refused for its class.
  const Row rows[] = {
      {"uiPlain", NSStr("a"), true, plain},
      {"uiPlain", nil, true, plain},
      {"uiPlain", NSNumber::numberWithInt(1), false, plain},
      {"uiShared", NSStr("a"), true, shared},
      {"uiShared", nil, true, shared},
      {"uiShared", NSNumber::numberWithInt(1), false, shared},
      {"uiKept", NSStr("a"), true, kept},
      {"uiKept", nil, true, kept},
      {"uiKept", NSNumber::numberWithInt(1), false, kept},
  };
  for (const Row& row : rows) {
    const std::string name = std::string(row.outlet) + " <- " + (row.value ? row.value->className() : "nil");
    // A fresh object for each row, so no result depends on the row before it.
    auto object = std::dynamic_pointer_cast<KXTestBuilt>(NSClassRegistry::create("KXTestBuilt"));
    ASSERT_NE(object, nullptr) << name;
    // Starting from a known value separates the outcomes: an accepted nil leaves null, while a
    // refused number leaves this same string.
    ASSERT_TRUE(NSClassRegistry::setOutlet(object.get(), row.outlet, before)) << name;
    // Taken after the first assignment, which already went through keep() for uiKept. There it is
    // 1, and it must become 2 for the string and for nil but stay 1 for the number.
    const int keptBefore = object->kept;
    EXPECT_EQ(NSClassRegistry::setOutlet(object.get(), row.outlet, row.value), row.accepted) << name;
    EXPECT_EQ(row.held(*object), row.accepted ? row.value.get() : before.get()) << name;
    if (std::string(row.outlet) == "uiKept")
      EXPECT_EQ(object->kept, keptBefore + (row.accepted ? 1 : 0))
          << name << ": a refused value reaches no setter";
  }
  EXPECT_FALSE(NSClassRegistry::setOutlet(built.get(), "uiShared", NSNumber::numberWithInt(1)));
  EXPECT_FALSE(NSClassRegistry::setOutlet(
      std::dynamic_pointer_cast<KXTestBase>(NSClassRegistry::create("KXTestBase")).get(), "uiShared",
      NSStr("x")))
      << "an outlet of the subclass is not the superclass's";
}

// The two descriptions share a name and differ only in their code address, which therefore tells
// which of them a lookup returned.
TEST(ClassRegistry, ALaterRegistrationWinsAndTheEarlierReturns) {
  // Only the addresses of these locals are used. Both registrations are removed before the test
  // ends, so the registry keeps no pointer to them.
  int marker1 = 0, marker2 = 0;
  NSClassDescription first = describeFailing(), second = describeFailing();
  first.name = second.name = "KXTestTwice";
  first.codeAddress = &marker1;
  second.codeAddress = &marker2;
  NSClassRegistry::registerClass(first);
  NSClassRegistry::registerClass(second);
  EXPECT_EQ(NSClassRegistry::lookup("KXTestTwice")->codeAddress, &marker2);
  // The address selects which registration goes. With 1 and 2 registered, lookup gives 2; removing
  // 2 uncovers 1, and removing 1 leaves nothing.
  NSClassRegistry::unregisterClass("KXTestTwice", &marker2);
  EXPECT_EQ(NSClassRegistry::lookup("KXTestTwice")->codeAddress, &marker1);
  NSClassRegistry::unregisterClass("KXTestTwice", &marker1);
  EXPECT_EQ(NSClassRegistry::lookup("KXTestTwice"), nullptr);
}

}  // namespace
