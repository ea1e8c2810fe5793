// Basic types of the Foundation stand-in: the scalar names the editor code is written in.
#pragma once

#include <cstdint>
#include <memory>

using BOOL = bool;
inline constexpr BOOL YES = true;
inline constexpr BOOL NO = false;

using NSInteger = long;
using NSUInteger = unsigned long;
using NSTimeInterval = double;

class NSObject;
// A strong reference to any object; nil is a null pointer.
using id = std::shared_ptr<NSObject>;
inline constexpr std::nullptr_t nil = nullptr;
