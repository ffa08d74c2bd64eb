#pragma once
// Hand-made HTTP/2 frames for tests that play a misbehaving client, and a reader
// of the frames the server sends.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellora_sync_server::testing {

constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
enum FrameType : std::uint8_t { kData = 0, kHeaders = 1, kRstStream = 3, kSettings = 4, kPing = 6, kGoaway = 7, kWindowUpdate = 8 };
constexpr std::uint8_t kEndStream = 0x1, kEndHeaders = 0x4, kAck = 0x1;

inline std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload = {}) {
  std::string out;
  std::size_t length = payload.size();
  out += static_cast<char>(length >> 16);
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>(stream >> shift);
  return out + std::string(payload);
}

// The client's preface and SETTINGS, with the streams' initial window.
inline std::string client_start(std::uint32_t initial_window = 65535) {
  std::string setting = {0, 4};  // SETTINGS_INITIAL_WINDOW_SIZE
  for (int shift : {24, 16, 8, 0}) setting += static_cast<char>(initial_window >> shift);
  return std::string(kHttp2Preface) + frame(kSettings, 0, 0, setting) + frame(kSettings, kAck, 0);
}

// A GET for `path`: HPACK indexed :method GET and :scheme http, literal :path
// and :authority without indexing or Huffman coding.
inline std::string get_headers(std::uint32_t stream, std::string_view path, std::uint8_t flags) {
  std::string block = "\x82\x86";
  block += '\x04';
  block += static_cast<char>(path.size());
  block += path;
  block += "\x01\x04test";
  return frame(kHeaders, flags, stream, block);
}

inline std::string rst_stream(std::uint32_t stream, std::uint32_t code) {
  std::string payload;
  for (int shift : {24, 16, 8, 0}) payload += static_cast<char>(code >> shift);
  return frame(kRstStream, 0, stream, payload);
}

inline std::string window_update(std::uint32_t stream, std::uint32_t increment) {
  std::string payload;
  for (int shift : {24, 16, 8, 0}) payload += static_cast<char>(increment >> shift);
  return frame(kWindowUpdate, 0, stream, payload);
}

struct Frame {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t stream = 0;
  std::string payload;

  // The error code of RST_STREAM and GOAWAY frames.
  std::uint32_t error_code() const {
    std::size_t at = type == kGoaway ? 4 : 0;
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4 && at + i < payload.size(); ++i) code = code << 8 | static_cast<std::uint8_t>(payload[at + i]);
    return code;
  }
};

// The whole frames in `bytes` (after the server's side has no preface).
inline std::vector<Frame> parse_frames(std::string_view bytes) {
  std::vector<Frame> frames;
  while (bytes.size() >= 9) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::size_t length = std::size_t{byte(0)} << 16 | std::size_t{byte(1)} << 8 | byte(2);
    if (bytes.size() < 9 + length) break;
    Frame frame{byte(3), byte(4),
                (std::uint32_t{byte(5)} << 24 | std::uint32_t{byte(6)} << 16 | std::uint32_t{byte(7)} << 8 | byte(8)) &
                    0x7fffffffu,
                std::string(bytes.substr(9, length))};
    frames.push_back(std::move(frame));
    bytes.remove_prefix(9 + length);
  }
  return frames;
}

inline bool has_frame(std::string_view bytes, std::uint8_t type, std::uint32_t stream) {
  for (const Frame& frame : parse_frames(bytes)) {
    if (frame.type == type && frame.stream == stream) return true;
  }
  return false;
}

}  // namespace pellora_sync_server::testing
