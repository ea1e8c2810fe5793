// The nib loader behind NSBundle's loadNibNamed:owner:. A nib is "<name>.nib" in the
// Resources of the bundle that defines the owner's class: an XML property list in a format of
// our own, described in platform/AppKit/NIB-FORMAT.md. In short:
//
//   <dict>
//     <key>format</key> <string>kantorix-nib</string>   <key>version</key> <integer>1</integer>
//     <key>objects</key> <array> object... </array>      top-level objects
//     <key>outlets</key> <array> {source, outlet, destination} ... </array>
//     <key>actions</key> <array> {source, selector, target} ... </array>
//   </dict>
//
// An object is a dict with "id" (unique string), "class" (a registered class), "frame"
// [x, y, width, height] in its superview's coordinates, optional view and control properties,
// "subviews" (an array of objects) and, for a scroll view, "documentView" (an object).
// "File's Owner" names the owner in outlets and actions. An NSImageView's "image" names a
// "tiff" (or "png") resource of the bundle the nib came from (KXLoadNibFile: the nib's folder);
// a missing one is logged and leaves the view without an image.
//
// Loading creates every object through its class's registered create (initWithFrame:), sets
// properties, builds the hierarchy, checks that every outlet and action name resolves, and
// only then connects them. Any failure (missing or unreadable file, malformed plist, unknown
// class, property, id, outlet or action) answers false with one logged line naming the file,
// the object id and the key, and leaves nothing connected: the objects made are released.
// Top-level objects that no outlet holds are released when loading ends. Views nested more
// than KXNibMaxViewDepth levels below a top-level object are refused (naming the object and
// its depth): the view tree is drawn and laid out recursively.
#pragma once

#include <Foundation/NSObject.h>

#include <string>

constexpr int KXNibMaxViewDepth = 64;

// Loads the nib file at `path` with `owner` as File's Owner. On failure, false and `error`
// holds the line that was logged.
bool KXLoadNibFile(const std::string& path, const id& owner, std::string* error = nullptr);
// Installs the loader as NSBundle's loadNibNamed:owner: (done when AppKit is loaded).
void KXInstallNibLoader();
