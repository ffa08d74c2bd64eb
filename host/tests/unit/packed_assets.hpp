/*
 * Compresses page bodies with Brotli in memory and lists them in a table of embedded assets, so
 * that tests can load them like built-in ones.
 */
#pragma once
// Page assets compressed the way the build compresses them into the executable.

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace pellora_sync::shell {

struct PackedAssets {
  // A deque, because push_back leaves the earlier strings in place: the data pointers in table
  // stay valid as more assets are added.
  std::deque<std::string> packed;
  std::vector<EmbeddedAsset> table;
  void add(const char* path, const std::string& body) {
    std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                          reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    packed.push_back(std::move(out));
    table.push_back({path, reinterpret_cast<const unsigned char*>(packed.back().data()), packed.back().size(),
                     body.size()});
  }
};

}  // namespace pellora_sync::shell
