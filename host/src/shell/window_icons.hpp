#pragma once
// The application's icon in every size of host/icons, as PNG files built into
// the executable, so the window carries it wherever the program was installed.

#include <cstddef>
#include <span>

namespace pellora_sync::shell {

struct EmbeddedIcon {
  const unsigned char* data;  // a PNG file
  std::size_t size;
};

std::span<const EmbeddedIcon> window_icons();

}  // namespace pellora_sync::shell
