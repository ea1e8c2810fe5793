// Property list reading shared by the bundle code.
#ifndef KANTORIX_CF_PROPERTY_LIST_IMPL_H
#define KANTORIX_CF_PROPERTY_LIST_IMPL_H

#include <CoreFoundation/CFPropertyList.h>

#include <string>

namespace kx::cf {
// Reads a property list file (XML or binary); NULL with *problem saying what is wrong.
CFPropertyListRef readPropertyListFile(const std::string& path, std::string* problem);
}  // namespace kx::cf

#endif
