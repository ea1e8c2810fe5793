// libplist behind a guard (ours). libplist 2.2 asserts on a NUL inside a string or key, and
// parses and frees recursively, so deep nesting overflows the stack before any check of ours
// could run on its tree. Every reader of property lists (CF, bundle discovery, the nib
// loader) parses through here: the bytes are scanned first, without recursion, and refused
// with a reason when libplist could not take them.
#ifndef KANTORIX_KX_PROPERTY_LIST_GUARD_H
#define KANTORIX_KX_PROPERTY_LIST_GUARD_H

#ifndef __cplusplus
#error "KXPropertyListGuard.h is C++ only"
#endif

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFPropertyList.h>

#include <plist/plist.h>

#include <cstddef>
#include <string>

// The problem that keeps libplist from these bytes ("a string holds a NUL character",
// "containers nested deeper than 512 levels", "a container holds itself", "more than N
// values", "a dictionary of more than 65536 keys", "malformed binary property list: ..."), or "" when they may be parsed. Binary
// when they start "bplist00", XML otherwise.
CF_EXPORT std::string KXPropertyListScan(const void* bytes, std::size_t length);

// The parsed tree (free it with plist_free), or NULL with *problem set: the scan's refusal,
// an empty or oversized input, or libplist's own refusal. *binary, when given, says which
// format the bytes were.
CF_EXPORT plist_t KXPropertyListParse(const void* bytes, std::size_t length, std::string* problem,
                                      bool* binary = nullptr);

// The text of a string or key node by its length, never through libplist's asserting
// getters; false for other nodes.
CF_EXPORT bool KXPropertyListText(plist_t node, std::string* text);

#endif
