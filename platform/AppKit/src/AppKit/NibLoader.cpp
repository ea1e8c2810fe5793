/*
 * Builds live view objects from a property-list nib and wires them to an owner. loadNib() reads
 * and parses the file, then hands the tree to a Loader, which walks it twice: once to check ids,
 * classes, keys and connection names, and once to create objects, apply properties and connect
 * outlets and actions. The second walk relies on the connections gathered by the first, while the
 * id table is emptied between them. Reader converts plist nodes into C++ values, and a bad node is
 * thrown as a NibError, which loadNib() turns into a log line and a false result. The same path
 * serves a nib named by file and one found through the owner's bundle.
 */
#include <AppKit/NSBox.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSNibLoading.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSClassRegistry.h>

#include "AppKitPrivate.h"
#include "ImageResources.h"

#include <CoreFoundation/KXPropertyListGuard.h>
#include <CoreFoundation/KXRegularFile.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

// Reserved id: makeObject() refuses it for an object in the nib, and connections that name it
// reach the owner passed to the Loader.
constexpr const char* kOwnerID = "File's Owner";

// A failure: what went wrong, where.
struct NibError {
  // The whole line, with nib, object and key already in it, so loadNib() can log it or hand it out
  // unchanged.
  std::string message;
};

// plist_t is a plain void pointer, so a unique_ptr needs this to free the tree, also when a
// NibError passes through loadNib().
struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};

// Does not look at the node's type; Reader::string() checks for PLIST_STRING before it calls this.
std::string stringOf(plist_t node) {
  std::string s;
  KXPropertyListText(node, &s);
  return s;
}

// Typed access to plist nodes. Each getter takes the object id and key only to name them in the
// error, and treats a null node like one of the wrong type, so a missing required key needs no
// check of its own at the call site.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  // Builds the message from the parts that are not empty, for example: nib "Main.nib", object
  // "ok", key "title": expected a string. It always throws, and [[noreturn]] is what lets number()
  // end on a call to it without a return value.
  [[noreturn]] void fail(const std::string& object, const std::string& key, const std::string& what) const {
    std::string line = "nib \"" + file_ + "\"";
    if (!object.empty()) line += ", object \"" + object + "\"";
    if (!key.empty()) line += ", key \"" + key + "\"";
    throw NibError{line + ": " + what};
  }

  // An empty string passes; callers that need text, such as the id check in makeObject(), test for
  // that themselves.
  std::string string(plist_t node, const std::string& object, const std::string& key) const {
    if (!node || plist_get_node_type(node) != PLIST_STRING) fail(object, key, "expected a string");
    return stringOf(node);
  }

  // Accepts both reals and integers, so a frame may be written with 10 or 10.0. Infinities and NaN
  // are refused here, which lets callers compare the result without handling them.
  double number(plist_t node, const std::string& object, const std::string& key) const {
    if (node && plist_get_node_type(node) == PLIST_REAL) {
      double v = 0;
      plist_get_real_val(node, &v);
      if (!std::isfinite(v)) fail(object, key, "number is not finite");
      return v;
    }
    if (node && plist_get_node_type(node) == PLIST_UINT) {
      uint64_t v = 0;
      // An integer stored as 0xFFFFFFFFFFFFFFFF comes back as -1 through the signed cast below;
      // without it the value would be about 1.8e19.
      plist_get_uint_val(node, &v);
      // libplist keeps negative integers as their two's complement.
      return static_cast<double>(static_cast<int64_t>(v));
    }
    fail(object, key, "expected a number");
  }

  // Goes through number(), so a real with no fraction counts: 3.0 gives 3, 2.5 fails. The limit is
  // the same on both sides, so -2147483647 passes and -2147483648 does not; within it the cast to
  // long loses nothing.
  long integer(plist_t node, const std::string& object, const std::string& key) const {
    const double v = number(node, object, key);
    if (v != std::floor(v) || std::fabs(v) > 2147483647.0) fail(object, key, "expected an integer");
    return static_cast<long>(v);
  }

  // Only a plist boolean will do; the integers 0 and 1 are refused.
  bool boolean(plist_t node, const std::string& object, const std::string& key) const {
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) fail(object, key, "expected true or false");
    uint8_t v = 0;
    plist_get_bool_val(node, &v);
    return v != 0;
  }

  // An empty array gives an empty vector. One element that is not a string fails the whole list,
  // and the error names the list's key, not the element's index.
  std::vector<std::string> strings(plist_t node, const std::string& object, const std::string& key) const {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) fail(object, key, "expected an array of strings");
    std::vector<std::string> out;
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
      out.push_back(string(plist_array_get_item(node, i), object, key));
    return out;
  }

  // The origin may be negative and a size may be zero; only a negative width or height is refused.
  NSRect rect(plist_t node, const std::string& object, const std::string& key) const {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY || plist_array_get_size(node) != 4)
      fail(object, key, "expected [x, y, width, height]");
    // Read in the order x, y, width, height, so [10, 20, 100, 30] is a rectangle 100 wide and 30
    // high at (10, 20).
    double v[4];
    for (uint32_t i = 0; i < 4; ++i) v[i] = number(plist_array_get_item(node, i), object, key);
    if (v[2] < 0 || v[3] < 0) fail(object, key, "negative size");
    return NSMakeRect(v[0], v[1], v[2], v[3]);
  }

  // The element count picks the colour form: [1, 0.5] is half-transparent white, [1, 0, 0, 1]
  // opaque red. The components must be finite numbers, but their range is not checked here.
  std::shared_ptr<NSColor> color(plist_t node, const std::string& object, const std::string& key) const {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY ||
        (plist_array_get_size(node) != 4 && plist_array_get_size(node) != 2))
      fail(object, key, "expected [red, green, blue, alpha] or [white, alpha]");
    std::vector<double> v;
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
      v.push_back(number(plist_array_get_item(node, i), object, key));
    if (v.size() == 2) return NSColor::colorWithCalibratedWhite(v[0], v[1]);
    return NSColor::colorWithCalibratedRed(v[0], v[1], v[2], v[3]);
  }

 private:
  std::string file_;
};

// The keys an object dictionary may have.
const std::set<std::string>& objectKeys() {
  // One list for all classes. A key found here may still not suit the object's class; that comes
  // out later, when as() casts the view to the class the key needs. A new property has to be added
  // here as well as in an apply method, or checkKeys() rejects nibs that use it.
  static const std::set<std::string> keys = {"id",
                                             "class",
                                             "frame",
                                             "autoresizingMask",
                                             "hidden",
                                             "subviews",
                                             "documentView",
                                             "tag",
                                             "title",
                                             "stringValue",
                                             "fontSize",
                                             "bold",
                                             "alignment",
                                             "rows",
                                             "selectedRow",
                                             "minValue",
                                             "maxValue",
                                             "value",
                                             "items",
                                             "selectedItem",
                                             "buttonType",
                                             "state",
                                             "enabled",
                                             "editable",
                                             "bezeled",
                                             "drawsBackground",
                                             "textColor",
                                             "backgroundColor",
                                             "hasHorizontalScroller",
                                             "hasVerticalScroller",
                                             "postsFrameChangedNotifications",
                                             "image",
                                             "imageScaling",
                                             "imageAlignment",
                                             "toolTip"};
  return keys;
}

// What byID_ keeps for an id. During the dry pass the object is nil and only the class name can be
// relied on.
struct Made {
  std::string objectID;
  std::string className;
  ::id object;
};

// A connection as written in the nib: ids and names as text, looked up only after all objects are
// known, so it may refer to an object at any place in the tree.
struct Outlet {
  std::string source, outlet, destination;
};
// The action counterpart of Outlet; the selector is text until NSClassRegistry::action() finds it
// in the target's class.
struct Action {
  std::string source, selector, target;
};

// Holds the state of loading one nib. load() is meant to run once per Loader: the connection lists
// and the created objects only grow, and nothing resets them.
class Loader {
 public:
  Loader(std::string file, id owner, kx::ResourceLookup resources)
      : file_(file), read_(file), owner_(std::move(owner)), resources_(std::move(resources)) {}

  void load(plist_t root) {
    // The checks run from general to particular. The format is tested before the keys, so that
    // some other property list is reported as not being a nib, and not for the first key it
    // happens to have.
    if (!root || plist_get_node_type(root) != PLIST_DICT)
      read_.fail("", "", "not a property list dictionary");
    plist_t format = plist_dict_get_item(root, "format");
    if (read_.string(format, "", "format") != "kantorix-nib") read_.fail("", "format", "not a kantorix-nib");
    // The version may be left out; if it is there, it must be the integer 1.
    if (plist_t version = plist_dict_get_item(root, "version");
        version && read_.integer(version, "", "version") != 1)
      read_.fail("", "version", "unsupported version");
    checkKeys(root, "", {"format", "version", "objects", "outlets", "actions"});
    plist_t objects = plist_dict_get_item(root, "objects");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY)
      read_.fail("", "objects", "expected an array of objects");
    // First a dry pass over the whole nib: ids, classes, keys and connection names. Only a
    // nib that passes has any object made, so that no initialiser's side effect (a timer, an
    // observation) outlives a nib that fails on a name.
    dryRun_ = true;
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i)
      makeObject(plist_array_get_item(objects, i), nullptr, 0);
    // Called once, between the two walks over the objects. checkNames() and resolveAndConnect()
    // both work from the lists it fills.
    readConnections(root);
    checkNames();
    // The ids must go before the second walk: makeObject() takes an id already in the table for a
    // duplicate, so the first object would fail. The outlet and action lists stay, as they are not
    // read again.
    byID_.clear();
    dryRun_ = false;
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i)
      topLevel_.push_back(makeObject(plist_array_get_item(objects, i), nullptr, 0));
    resolveAndConnect();
  }

 private:
  // Stops at the first key outside the allowed set. It says nothing of missing keys; those show up
  // when a Reader getter is given a null node.
  void checkKeys(plist_t dict, const std::string& object, const std::set<std::string>& allowed) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    while (true) {
      char* key = nullptr;
      plist_t value = nullptr;
      // libplist hands out a copy of the key that the caller must free, and signals the end with a
      // null key. The text is moved into a std::string at once, so the copy can be freed before
      // anything throws.
      plist_dict_next_item(dict, it, &key, &value);
      if (!key) break;
      std::string k = key;
      std::free(key);
      if (!allowed.count(k)) {
        // fail() leaves by an exception, so the iterator has to be freed before the call; the free
        // after the loop would not be reached.
        std::free(it);
        read_.fail(object, k, "unknown key");
      }
    }
    std::free(it);
  }

  // The dry pass over one object: its id taken, and its subviews and document view checked
  // by class and declared in turn, with nothing made.
  void declareObject(plist_t dict, const std::string& objectID, const std::string& className, int depth) {
    // Entered before the children are visited, so a subview that repeats its parent's id is caught
    // as a duplicate. The class name stored here is what checkNames() later tests connections
    // against.
    byID_[objectID] = {objectID, className, nil};
    const bool isView = NSClassRegistry::isSubclass(className, "NSView");
    if (plist_t subs = plist_dict_get_item(dict, "subviews")) {
      if (!isView) read_.fail(objectID, "subviews", "only views have subviews");
      if (plist_get_node_type(subs) != PLIST_ARRAY)
        read_.fail(objectID, "subviews", "expected an array of objects");
      // Goes back into makeObject(), which returns here for each child while dryRun_ is set. The
      // two call each other until the tree is done, with depth as the bound.
      for (uint32_t i = 0; i < plist_array_get_size(subs); ++i)
        makeObject(plist_array_get_item(subs, i), nullptr, depth + 1);
    }
    if (plist_t doc = plist_dict_get_item(dict, "documentView")) {
      if (!NSClassRegistry::isSubclass(className, "NSScrollView"))
        read_.fail(objectID, "documentView", "only a scroll view has a document view");
      makeObject(doc, nullptr, depth + 1);
    }
  }

  // depth: 0 for a top-level object, one more for each superview or scroll view above it.
  id makeObject(plist_t dict, NSView* superview, int depth) {
    // Serves both passes. The checks at the top run in each of them; after that the dry pass goes
    // to declareObject(), while the real one creates the object, applies its properties and
    // descends into its children. In the real pass an object's children are finished before its
    // next sibling is begun.
    if (!dict || plist_get_node_type(dict) != PLIST_DICT)
      read_.fail("", "objects", "expected an object dictionary");
    const std::string objectID = read_.string(plist_dict_get_item(dict, "id"), "", "id");
    // Keeps the recursion, and so the stack, bounded. A depth equal to the limit is still
    // accepted. As the dry pass comes here first, a nib that is too deep fails before any object
    // exists.
    if (depth > KXNibMaxViewDepth)
      read_.fail(objectID, "",
                 "views nested " + std::to_string(depth) + " deep, more than the limit of " +
                     std::to_string(KXNibMaxViewDepth));
    // One message covers three cases: an empty id, the owner's reserved id, and an id already
    // taken anywhere in the nib, not only among siblings.
    if (objectID.empty() || objectID == kOwnerID || byID_.count(objectID))
      read_.fail(objectID, "id", "missing, reserved or duplicate id");
    const std::string className = read_.string(plist_dict_get_item(dict, "class"), objectID, "class");
    if (!NSClassRegistry::lookup(className))
      read_.fail(objectID, "class", "unknown class \"" + className + "\"");
    checkKeys(dict, objectID, objectKeys());
    // Without a frame the object is created with a zero rectangle. The frame is read before the
    // dry pass branches off, so a malformed one is found while nothing has been made.
    NSRect frame = NSZeroRect;
    if (plist_t f = plist_dict_get_item(dict, "frame")) frame = read_.rect(f, objectID, "frame");
    // The dry pass ends here. Values of the other properties are not read until applyProperties()
    // runs in the second pass, since their checks may need the live view, as a row index does.
    if (dryRun_) {
      declareObject(dict, objectID, className, depth);
      return nil;
    }
    id object = NSClassRegistry::create(className, frame);
    if (!object) read_.fail(objectID, "class", "\"" + className + "\" could not be created");
    // Recorded before the children are made, as in the dry pass, so the duplicate test sees the
    // same ids in both.
    byID_[objectID] = {objectID, className, object};
    // Parents come before their children in this list, and resolveAndConnect() wakes the views in
    // the same order.
    made_.push_back(object);
    auto view = std::dynamic_pointer_cast<NSView>(object);
    if (!view) {
      // The id and class are known to be present, so they account for two entries and a frame for
      // a third. With id, class and frame the size is 3 and the limit 3, which passes; with id,
      // class and title it is 3 against 2, which fails.
      if (plist_dict_get_size(dict) > 2 + (plist_dict_get_item(dict, "frame") ? 1 : 0))
        read_.fail(objectID, "class", "only views take properties");
      return object;
    }
    // The view gets its own properties before it joins its superview and before its children are
    // made.
    applyProperties(dict, objectID, view.get());
    if (superview) superview->addSubview(view);
    if (plist_t subs = plist_dict_get_item(dict, "subviews")) {
      if (plist_get_node_type(subs) != PLIST_ARRAY)
        read_.fail(objectID, "subviews", "expected an array of objects");
      // Subviews are added in array order, so the order in the nib is the order in which the
      // superview receives them.
      for (uint32_t i = 0; i < plist_array_get_size(subs); ++i)
        makeObject(plist_array_get_item(subs, i), view.get(), depth + 1);
    }
    if (plist_t doc = plist_dict_get_item(dict, "documentView")) {
      auto* scroll = dynamic_cast<NSScrollView*>(view.get());
      if (!scroll) read_.fail(objectID, "documentView", "only a scroll view has a document view");
      // Made with no superview, because the scroll view takes its document through
      // setDocumentView() and not as an ordinary subview.
      auto document = std::dynamic_pointer_cast<NSView>(makeObject(doc, nullptr, depth + 1));
      if (!document) read_.fail(objectID, "documentView", "the document must be a view");
      scroll->setDocumentView(document);
    }
    return object;
  }

  // Casts the view to the class a key needs, or fails naming the key and the view's real class; it
  // never returns null, so callers use the result directly. In a call such as
  // as<NSSlider>(...)->setMinValue(read_.number(...)), C++17 evaluates the cast before the
  // argument, so a wrong class is reported ahead of a bad value.
  template <class T>
  T* as(NSView* view, const std::string& objectID, const std::string& key) {
    auto* t = dynamic_cast<T*>(view);
    if (!t) read_.fail(objectID, key, std::string("does not apply to a ") + view->className());
    return t;
  }

  // The keys are applied in this order (a value after its range, a selection after its
  // items), so the first problem a nib has is the one reported.
  void applyProperties(plist_t dict, const std::string& oid, NSView* view) {
    applyViewProperties(dict, oid, view);
    applyTextProperties(dict, oid, view);
    applyValueProperties(dict, oid, view);
    applyFieldAndScrollerProperties(dict, oid, view);
    applyImageProperties(dict, oid, view);
  }

  // Keys every view takes.
  void applyViewProperties(plist_t dict, const std::string& oid, NSView* view) {
    // Gives null for an absent key, so a property the nib does not mention keeps the value the
    // view was created with. The other apply methods use the same helper.
    auto get = [&](const char* key) { return plist_dict_get_item(dict, key); };
    if (plist_t v = get("autoresizingMask"))
      view->setAutoresizingMask(static_cast<NSUInteger>(read_.integer(v, oid, "autoresizingMask")));
    if (plist_t v = get("hidden")) view->setHidden(read_.boolean(v, oid, "hidden"));
    if (plist_t v = get("tag")) view->setTag(read_.integer(v, oid, "tag"));
    if (plist_t v = get("toolTip")) view->setToolTip(read_.string(v, oid, "toolTip"));
    if (plist_t v = get("postsFrameChangedNotifications"))
      view->setPostsFrameChangedNotifications(read_.boolean(v, oid, "postsFrameChangedNotifications"));
  }

  // A button's kind and title, a box's title, a control's text, font and alignment.
  void applyTextProperties(plist_t dict, const std::string& oid, NSView* view) {
    auto get = [&](const char* key) { return plist_dict_get_item(dict, key); };
    if (plist_t v = get("buttonType")) {
      const std::string kind = read_.string(v, oid, "buttonType");
      // Maps the nib's words to constants; a word outside the table fails the nib and does not
      // fall back to a default kind. The word is checked before the view's class.
      static const std::map<std::string, NSButtonType> kinds = {{"push", NSMomentaryPushInButton},
                                                                {"switch", NSSwitchButton},
                                                                {"onOff", NSPushOnPushOffButton},
                                                                {"toggle", NSToggleButton},
                                                                {"radio", NSRadioButton}};
      auto it = kinds.find(kind);
      if (it == kinds.end()) read_.fail(oid, "buttonType", "unknown button type \"" + kind + "\"");
      as<NSButton>(view, oid, "buttonType")->setButtonType(it->second);
    }
    if (plist_t v = get("title")) {
      const std::string title = read_.string(v, oid, "title");
      // Both boxes and buttons have titles. The box is tried first without an error; any other
      // view goes to as(), which fails unless it is a button.
      if (auto* box = dynamic_cast<NSBox*>(view))
        box->setTitle(title);
      else
        as<NSButton>(view, oid, "title")->setTitle(title);
    }
    if (plist_t v = get("stringValue"))
      as<NSControl>(view, oid, "stringValue")->setStringValue(read_.string(v, oid, "stringValue"));
    // Size and weight are set together because both go into making one font. Whichever key is
    // absent is taken from the control's current font: bold alone on a 13-point font gives the
    // bold system font at 13 points. The result is a system font, whatever family the control had.
    if (get("fontSize") || get("bold")) {
      auto* control = as<NSControl>(view, oid, get("fontSize") ? "fontSize" : "bold");
      const double size =
          get("fontSize") ? read_.number(get("fontSize"), oid, "fontSize") : control->font().pointSize();
      // Both ends are excluded, so 0 and 200 fail. The negated form also refuses a NaN, for which
      // every comparison is false; that matters for a size taken from the control, which has not
      // been through number().
      if (!(size > 0 && size < 200)) read_.fail(oid, "fontSize", "font size out of range");
      const bool bold = get("bold") ? read_.boolean(get("bold"), oid, "bold") : control->font().isBold();
      control->setFont(bold ? NSFont::boldSystemFontOfSize(size) : NSFont::systemFontOfSize(size));
    }
    if (plist_t v = get("alignment")) {
      const std::string a = read_.string(v, oid, "alignment");
      static const std::map<std::string, NSTextAlignment> alignments = {
          {"left", NSLeftTextAlignment}, {"center", NSCenterTextAlignment}, {"right", NSRightTextAlignment}};
      auto it = alignments.find(a);
      if (it == alignments.end()) read_.fail(oid, "alignment", "unknown alignment \"" + a + "\"");
      as<NSControl>(view, oid, "alignment")->setAlignment(it->second);
    }
  }

  // Rows, items, values and selections of matrices, sliders, pop-ups and buttons, and whether a control is enabled.
  void applyValueProperties(plist_t dict, const std::string& oid, NSView* view) {
    auto get = [&](const char* key) { return plist_dict_get_item(dict, key); };
    if (plist_t v = get("rows")) as<NSMatrix>(view, oid, "rows")->setRowTitles(read_.strings(v, oid, "rows"));
    if (plist_t v = get("selectedRow")) {
      auto* matrix = as<NSMatrix>(view, oid, "selectedRow");
      const long row = read_.integer(v, oid, "selectedRow");
      // The row titles are already in place by now, so the count includes them. With three rows
      // the accepted values are -1 to 2.
      if (row < -1 || row >= matrix->numberOfRows()) read_.fail(oid, "selectedRow", "no such row");
      matrix->selectCellAtRow(row, 0);
    }
    if (plist_t v = get("minValue"))
      as<NSSlider>(view, oid, "minValue")->setMinValue(read_.number(v, oid, "minValue"));
    if (plist_t v = get("maxValue"))
      as<NSSlider>(view, oid, "maxValue")->setMaxValue(read_.number(v, oid, "maxValue"));
    // Any control takes a value, while the two range keys above need a slider. For a slider the
    // range is already set when the value arrives.
    if (plist_t v = get("value"))
      as<NSControl>(view, oid, "value")->setDoubleValue(read_.number(v, oid, "value"));
    if (plist_t v = get("items"))
      as<NSPopUpButton>(view, oid, "items")->addItemsWithTitles(read_.strings(v, oid, "items"));
    if (plist_t v = get("selectedItem")) {
      auto* popUp = as<NSPopUpButton>(view, oid, "selectedItem");
      const long item = read_.integer(v, oid, "selectedItem");
      // Checked against the number of items the pop-up holds after "items" has been added, with -1
      // accepted as for "selectedRow".
      if (item < -1 || item >= popUp->numberOfItems()) read_.fail(oid, "selectedItem", "no such item");
      popUp->selectItemAtIndex(item);
    }
    if (plist_t v = get("state")) as<NSButton>(view, oid, "state")->setState(read_.integer(v, oid, "state"));
    if (plist_t v = get("enabled"))
      as<NSControl>(view, oid, "enabled")->setEnabled(read_.boolean(v, oid, "enabled"));
  }

  // A text field's editing and colours, a scroll view's scrollers.
  void applyFieldAndScrollerProperties(plist_t dict, const std::string& oid, NSView* view) {
    auto get = [&](const char* key) { return plist_dict_get_item(dict, key); };
    if (plist_t v = get("editable"))
      as<NSTextField>(view, oid, "editable")->setEditable(read_.boolean(v, oid, "editable"));
    if (plist_t v = get("bezeled"))
      as<NSTextField>(view, oid, "bezeled")->setBezeled(read_.boolean(v, oid, "bezeled"));
    if (plist_t v = get("drawsBackground"))
      as<NSTextField>(view, oid, "drawsBackground")
          ->setDrawsBackground(read_.boolean(v, oid, "drawsBackground"));
    if (plist_t v = get("textColor"))
      as<NSTextField>(view, oid, "textColor")->setTextColor(read_.color(v, oid, "textColor"));
    if (plist_t v = get("backgroundColor"))
      as<NSTextField>(view, oid, "backgroundColor")
          ->setBackgroundColor(read_.color(v, oid, "backgroundColor"));
    if (plist_t v = get("hasHorizontalScroller"))
      as<NSScrollView>(view, oid, "hasHorizontalScroller")
          ->setHasHorizontalScroller(read_.boolean(v, oid, "hasHorizontalScroller"));
    if (plist_t v = get("hasVerticalScroller"))
      as<NSScrollView>(view, oid, "hasVerticalScroller")
          ->setHasVerticalScroller(read_.boolean(v, oid, "hasVerticalScroller"));
  }

  // An image view's scaling, alignment and picture.
  void applyImageProperties(plist_t dict, const std::string& oid, NSView* view) {
    auto get = [&](const char* key) { return plist_dict_get_item(dict, key); };
    if (plist_t v = get("imageScaling")) {
      const std::string kind = read_.string(v, oid, "imageScaling");
      // Handled like the button kinds: an unknown word fails the nib, and the view's class is
      // checked only once the word is known.
      static const std::map<std::string, NSImageScaling> kinds = {
          {"proportionallyDown", NSImageScaleProportionallyDown},
          {"axesIndependently", NSImageScaleAxesIndependently},
          {"none", NSImageScaleNone},
          {"proportionallyUpOrDown", NSImageScaleProportionallyUpOrDown}};
      auto it = kinds.find(kind);
      if (it == kinds.end()) read_.fail(oid, "imageScaling", "unknown image scaling \"" + kind + "\"");
      as<NSImageView>(view, oid, "imageScaling")->setImageScaling(it->second);
    }
    if (plist_t v = get("imageAlignment")) {
      const std::string a = read_.string(v, oid, "imageAlignment");
      static const std::map<std::string, NSImageAlignment> alignments = {
          {"center", NSImageAlignCenter},
          {"top", NSImageAlignTop},
          {"topLeft", NSImageAlignTopLeft},
          {"topRight", NSImageAlignTopRight},
          {"left", NSImageAlignLeft},
          {"bottom", NSImageAlignBottom},
          {"bottomLeft", NSImageAlignBottomLeft},
          {"bottomRight", NSImageAlignBottomRight},
          {"right", NSImageAlignRight}};
      auto it = alignments.find(a);
      if (it == alignments.end()) read_.fail(oid, "imageAlignment", "unknown image alignment \"" + a + "\"");
      as<NSImageView>(view, oid, "imageAlignment")->setImageAlignment(it->second);
    }
    if (plist_t v = get("image")) {
      auto* imageView = as<NSImageView>(view, oid, "image");
      const std::string name = read_.string(v, oid, "image");
      // The name is a bare resource name, which the lookup joins to a folder. A slash would make
      // it point into another folder, so it fails the nib, unlike a well-formed name for which no
      // picture is found.
      if (name.empty() || name.find('/') != std::string::npos)
        read_.fail(oid, "image", "not a resource name");
      // A missing picture is not worth losing the whole nib: the view shows nothing, as
      // AppKit does, and the line says what is missing.
      kx::ImageResource found = kx::loadImageResource(resources_, name);
      if (found.image)
        imageView->setImage(found.image);
      else
        kx::log("nib \"" + file_ + "\", object \"" + oid + "\", key \"image\": " + found.error +
                "; the view shows no image");
    }
  }

  // Collects the connections as text without looking up any id. Both lists are optional, and a
  // missing one means no connections of that kind.
  void readConnections(plist_t root) {
    if (plist_t outlets = plist_dict_get_item(root, "outlets")) {
      if (plist_get_node_type(outlets) != PLIST_ARRAY) read_.fail("", "outlets", "expected an array");
      for (uint32_t i = 0; i < plist_array_get_size(outlets); ++i) {
        plist_t o = plist_array_get_item(outlets, i);
        if (plist_get_node_type(o) != PLIST_DICT)
          read_.fail("", "outlets", "expected {source, outlet, destination}");
        // Connections have no id, so errors name them by position, counted from zero: the second
        // outlet is outlets[1].
        const std::string where = "outlets[" + std::to_string(i) + "]";
        checkKeys(o, where, {"source", "outlet", "destination"});
        // A missing entry arrives as a null node, and string() fails on it with the entry's key,
        // so all three fields are known to be present once this is stored.
        outlets_.push_back({read_.string(plist_dict_get_item(o, "source"), where, "source"),
                            read_.string(plist_dict_get_item(o, "outlet"), where, "outlet"),
                            read_.string(plist_dict_get_item(o, "destination"), where, "destination")});
      }
    }
    if (plist_t actions = plist_dict_get_item(root, "actions")) {
      if (plist_get_node_type(actions) != PLIST_ARRAY) read_.fail("", "actions", "expected an array");
      for (uint32_t i = 0; i < plist_array_get_size(actions); ++i) {
        plist_t a = plist_array_get_item(actions, i);
        if (plist_get_node_type(a) != PLIST_DICT)
          read_.fail("", "actions", "expected {source, selector, target}");
        const std::string where = "actions[" + std::to_string(i) + "]";
        checkKeys(a, where, {"source", "selector", "target"});
        actions_.push_back({read_.string(plist_dict_get_item(a, "source"), where, "source"),
                            read_.string(plist_dict_get_item(a, "selector"), where, "selector"),
                            read_.string(plist_dict_get_item(a, "target"), where, "target")});
      }
    }
  }

  // The object for an id; the owner for "File's Owner".
  std::pair<id, std::string> find(const std::string& objectID, const std::string& where,
                                  const std::string& key) {
    // The owner is never in byID_, so it is tested first. A nib loaded without an owner is
    // accepted as long as no connection names it. For the owner the class name comes from the live
    // object, for the others from the nib.
    if (objectID == kOwnerID) {
      if (!owner_) read_.fail(where, key, "the nib has no owner");
      return {owner_, owner_->className()};
    }
    auto it = byID_.find(objectID);
    if (it == byID_.end()) read_.fail(where, key, "no object with id \"" + objectID + "\"");
    return {it->second.object, it->second.className};
  }

  // Names only: every outlet and action must exist in the classes named.
  void checkNames() {
    // Like find(), but gives only the class name, because during the dry pass the table holds nil
    // for every object of the nib.
    auto classOf = [&](const std::string& objectID, const std::string& where, const std::string& key) {
      if (objectID == kOwnerID) {
        if (!owner_) read_.fail(where, key, "the nib has no owner");
        return std::string(owner_->className());
      }
      auto it = byID_.find(objectID);
      if (it == byID_.end()) read_.fail(where, key, "no object with id \"" + objectID + "\"");
      return it->second.className;
    };
    for (size_t i = 0; i < outlets_.size(); ++i) {
      const auto& o = outlets_[i];
      const std::string where = "outlets[" + std::to_string(i) + "]";
      const std::string sourceClass = classOf(o.source, where, "source");
      // Called only to make sure the id exists; the returned class is not used. Whether the outlet
      // accepts such an object is known only when setOutlet() is tried in resolveAndConnect().
      classOf(o.destination, where, "destination");
      if (!hasOutlet(sourceClass, o.outlet))
        read_.fail(o.source, "outlet", "class " + sourceClass + " has no outlet \"" + o.outlet + "\"");
    }
    for (size_t i = 0; i < actions_.size(); ++i) {
      const auto& a = actions_[i];
      const std::string where = "actions[" + std::to_string(i) + "]";
      const std::string sourceClass = classOf(a.source, where, "source");
      // The registry's answer stands in for the dynamic_cast that resolveAndConnect() makes once
      // there is an object to cast.
      if (!NSClassRegistry::isSubclass(sourceClass, "NSControl"))
        read_.fail(a.source, "source", "an action needs a control, not a " + sourceClass);
      const std::string targetClass = classOf(a.target, where, "target");
      if (!NSClassRegistry::action(targetClass, a.selector))
        read_.fail(a.target, "selector", "class " + targetClass + " has no action \"" + a.selector + "\"");
    }
  }

  // Looks through the whole lineage, so an outlet declared by a superclass counts for its
  // subclasses.
  static bool hasOutlet(const std::string& className, const std::string& outlet) {
    for (const auto* d : NSClassRegistry::lineage(className))
      if (d->outlets.count(outlet)) return true;
    return false;
  }

  // Works in three steps: look up all names, set the outlets, then set the actions and wake the
  // views. The order keeps a failure from leaving a half-connected nib: the first step changes no
  // object, the second can be taken back, and the third has no failure path of its own.
  void resolveAndConnect() {
    // Resolve every name first, so that a bad one leaves nothing connected.
    struct PendingOutlet {
      // A plain pointer is enough, as byID_ or owner_ keeps the object alive until the Loader is
      // gone.
      NSObject* source;
      std::string outlet;
      id value;
      // Holds the id of the source object, not its position in the list, and becomes the object
      // named in the error below.
      std::string where;
    };
    struct PendingAction {
      NSControl* control;
      id target;
      SEL selector;
    };
    std::vector<PendingOutlet> outlets;
    std::vector<PendingAction> actions;
    for (size_t i = 0; i < outlets_.size(); ++i) {
      const auto& o = outlets_[i];
      const std::string where = "outlets[" + std::to_string(i) + "]";
      auto [source, sourceClass] = find(o.source, where, "source");
      auto [value, valueClass] = find(o.destination, where, "destination");
      if (!hasOutlet(sourceClass, o.outlet))
        read_.fail(o.source, "outlet", "class " + sourceClass + " has no outlet \"" + o.outlet + "\"");
      outlets.push_back({source.get(), o.outlet, value, o.source});
    }
    for (size_t i = 0; i < actions_.size(); ++i) {
      const auto& a = actions_[i];
      const std::string where = "actions[" + std::to_string(i) + "]";
      auto [source, sourceClass] = find(a.source, where, "source");
      auto* control = dynamic_cast<NSControl*>(source.get());
      if (!control) read_.fail(a.source, "source", "an action needs a control, not a " + sourceClass);
      auto [target, targetClass] = find(a.target, where, "target");
      SEL selector = NSClassRegistry::action(targetClass, a.selector);
      if (!selector)
        read_.fail(a.target, "selector", "class " + targetClass + " has no action \"" + a.selector + "\"");
      actions.push_back({control, target, selector});
    }
    // Outlets already set in this run, kept so that a refusal further on can undo them.
    std::vector<std::pair<NSObject*, std::string>> connected;
    for (const auto& o : outlets) {
      if (!NSClassRegistry::setOutlet(o.source, o.outlet, o.value)) {
        // An outlet has refused its object, so those set before it are put to nil, not to what
        // they held earlier. Actions need no undoing, since none is set until every outlet has
        // been accepted.
        for (const auto& [object, name] : connected) NSClassRegistry::setOutlet(object, name, nil);
        read_.fail(o.where, "outlet", "outlet \"" + o.outlet + "\" does not take a " + o.value->className());
      }
      connected.emplace_back(o.source, o.outlet);
    }
    for (const auto& a : actions) {
      a.control->setTarget(a.target);
      a.control->setAction(a.selector);
    }
    // Comes last, so that a view's awakeFromNib() finds its outlets and actions connected, and
    // those of every other object too. Parents are woken before their children; objects that are
    // not views are skipped.
    for (const auto& object : made_)
      if (auto view = std::dynamic_pointer_cast<NSView>(object)) view->awakeFromNib();
  }

  // Used for the log line about a missing picture; read_ has its own copy for errors.
  std::string file_;
  Reader read_;
  id owner_;
  kx::ResourceLookup resources_;
  // Tells makeObject() which pass it is in. It is set and cleared only by load().
  bool dryRun_ = false;
  // Filled in both passes, first with nil objects and then with live ones.
  std::map<std::string, Made> byID_;
  // Every object made, in order of creation. It holds references that keep them alive through
  // connecting; these end with the Loader, so an object lives on only if something else holds it,
  // such as a superview.
  std::vector<id> made_;
  std::vector<id> topLevel_;
  // Filled in the dry pass and used again after the objects are made.
  std::vector<Outlet> outlets_;
  std::vector<Action> actions_;
};

// Resources beside the nib: the Resources folder of the bundle it came from.
kx::ResourceLookup resourcesBeside(const std::string& nibPath) {
  const auto slash = nibPath.rfind('/');
  // For "/App/Resources/Main.nib" the folder is "/App/Resources"; a bare "Main.nib" gives ".", the
  // current directory.
  const std::string folder = slash == std::string::npos ? "." : nibPath.substr(0, slash);
  // The folder is captured by value because the lookup outlives this call. An empty string means
  // that there is no regular file of that name and type.
  return [folder](const std::string& name, const std::string& type) {
    const std::string path = folder + "/" + name + "." + type;
    return KXIsRegularFile(path, nullptr) ? path : std::string();
  };
}

// Does not let a NibError or a standard exception out: either becomes one line that is logged and,
// if the caller passed a string, copied to it. On success that string is left untouched.
bool loadNib(const std::string& path, const id& owner, std::string* error,
             const kx::ResourceLookup& resources) {
  std::string failure;
  try {
    std::vector<unsigned char> bytes;
    std::string problem;
    // The size limit is given to the read itself, so a file over it never reaches the parser.
    if (!KXReadRegularFile(path, KX_PROPERTY_LIST_MAX_BYTES, &bytes, &problem))
      throw NibError{"nib \"" + path + "\": cannot open the file: " + problem};
    std::unique_ptr<void, PlistDeleter> root(KXPropertyListParse(bytes.data(), bytes.size(), &problem));
    if (!root) throw NibError{"nib \"" + path + "\": not a property list: " + problem};
    // The Loader is a temporary that ends with this statement, before root frees the tree it was
    // reading. It drops its references to the objects at the same point.
    Loader(path, owner, resources).load(root.get());
    return true;
  } catch (const NibError& e) {
    // NibError does not derive from std::exception, so it needs a handler of its own. Its message
    // already names the nib, while the text of a standard exception gets the name put in front.
    failure = e.message;
  } catch (const std::exception& e) {
    failure = "nib \"" + path + "\": " + e.what();
  }
  kx::log(failure);
  if (error) *error = failure;
  return false;
}

// Finds the nib through the bundle of the owner's class. Failures are logged and answered with NO;
// no error string is passed on, because loadNib() logs its own.
BOOL loadNibForBundle(const std::string& nibName, const id& owner) {
  auto bundle = NSBundle::bundleForClass(owner);
  if (!bundle) {
    kx::log("nib \"" + nibName + "\": the owner's class is in no bundle");
    return NO;
  }
  auto path = bundle->pathForResource(nibName, "nib");
  if (!path) {
    const auto where = bundle->bundlePath();
    kx::log("nib \"" + nibName + ".nib\": not found in bundle " + (where ? where->str() : std::string("?")));
    return NO;
  }
  // Pictures are looked up through the same bundle as the nib, not just in the nib's own folder.
  // The bundle is captured by value, so it stays valid for as long as the lookup does.
  auto lookup = [bundle](const std::string& name, const std::string& type) {
    auto found = bundle->pathForResource(name, type);
    return found ? found->str() : std::string();
  };
  return loadNib(path->str(), owner, nullptr, lookup) ? YES : NO;
}

// Its constructor runs when the program's static objects are initialised, so NSBundle gets its nib
// loader without anyone calling for it.
struct InstallAtLoad {
  InstallAtLoad() { KXInstallNibLoader(); }
} installAtLoad;

}  // namespace

// For a nib given by path: pictures come from the folder the nib lies in, and no bundle is
// consulted.
bool KXLoadNibFile(const std::string& path, const id& owner, std::string* error) {
  return loadNib(path, owner, error, resourcesBeside(path));
}

// May be called again without harm, as it only stores the same function once more.
void KXInstallNibLoader() { NSBundle::setNibLoader(&loadNibForBundle); }
