#pragma once

#include <cstdint>
#include <span>

// One of the program's images as the build made it from ui/icons/NAME-SIZE.png: SIZE x SIZE
// premultiplied ARGB32 pixels (0xAARRGGBB), row by row, ready to be shown without decoding.
struct EmbeddedImage {
  const char* name;
  int size;
  const std::uint32_t* pixels;
};

// Every embedded image, each name's sizes from the smallest up.
std::span<const EmbeddedImage> EmbeddedImages();
