// Property-list values between CoreFoundation and Foundation objects: bundles read their
// info dictionaries through it, the user defaults their file.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSObject.h>

// NSString, NSNumber, NSData, NSDate, NSArray or NSDictionary for a property-list value;
// nil for what a property list cannot hold. Entries that cannot be converted are dropped.
id KXObjectFromPropertyList(CFTypeRef value);

// A new (+1) property-list value for an object; NULL when the object, or anything inside
// it, is not a property-list value (a dictionary key that is not a string included).
CFTypeRef KXPropertyListCreateFromObject(const id& object);
