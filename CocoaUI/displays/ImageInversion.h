// Partly inverted copies of images, for the status indicator's moving band.
//
// The bitmaps are 8-bit, interleaved and packed (NSBitmapImageRep's only layout). Inverting
// a sample means 255 - v. For colour bitmaps only the columns from max(n, 0) up to (not
// including) pixelsWide + min(n, 0) are inverted, so a positive n spares the n leftmost
// columns and a negative n the |n| rightmost; grey bitmaps are inverted whole. Alpha is kept.
#pragma once

#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSImage.h>

#include <cstdint>
#include <memory>

// NSImage(NegativeImage) -negativeImage: — a new image of the same size whose one
// representation is the negativeImageRep: of the receiver's first one. An image whose first
// representation is not a bitmap of a known layout gives an image with no representation.
std::shared_ptr<NSImage> negativeImage(const NSImage& image, int32_t n);

// NSBitmapImageRep(NegativeImage) -negativeImageRep: — an inverted copy, or nil (without
// copying) for a bitmap of other than 1 to 4 samples per pixel.
std::shared_ptr<NSBitmapImageRep> negativeImageRep(const NSBitmapImageRep& rep, int32_t n);

// NSBitmapImageRep(InvertImage): in place; each returns the receiver.
NSBitmapImageRep& invertRGBA(NSBitmapImageRep& rep, int32_t n);
NSBitmapImageRep& invertRGB(NSBitmapImageRep& rep, int32_t n);
NSBitmapImageRep& invertGreyAlpha(NSBitmapImageRep& rep, int32_t n);
NSBitmapImageRep& invertGrey(NSBitmapImageRep& rep, int32_t n);
