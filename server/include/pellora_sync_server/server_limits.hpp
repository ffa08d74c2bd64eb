#pragma once
// What a sharing server allows its clients. ServerLimits holds the deadlines
// and caps, whose defaults are the product's (tests pass smaller ones); the
// constants after it are the fixed limits, the same for every server.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pellora_sync_server {

struct ServerLimits {
  // A connection waiting for its next request (HTTP/2: since its last stream
  // ended) is closed after this long.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  // From a request's first byte (HTTP/2: its HEADERS) to the complete request.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // A response whose client accepts no bytes for this long is aborted, and so
  // is one whose bytes do not move at `minimum_send_rate` for this long. A peer
  // that vanished is given up after this long too (keepalive probes, and where
  // the system has it a limit on unacknowledged data).
  std::chrono::milliseconds send_timeout{std::chrono::seconds(60)};
  // Progress means data moving: at least this many bytes a second, averaged
  // over at least `pace_window`. A client that takes a byte now and then makes
  // none; a phone on poor Wi-Fi moves far more than this.
  std::uint64_t minimum_send_rate = 1024;
  std::chrono::milliseconds pace_window{std::chrono::seconds(4)};
  // When the caps are reached, a connection that has made no progress for this
  // long (idle, or its client has taken nothing of its answer) may be closed for
  // a newcomer. A just-accepted connection has this long to send its request.
  std::chrono::milliseconds stall_grace{std::chrono::seconds(5)};
  // A stopping server lets the answers in progress finish for this long, then
  // closes what is left: a track of tens of megabytes finishes well within it
  // over any working network, and a client that stalls can't hold up a quit, a
  // folder change or the end of the process.
  std::chrono::milliseconds drain_timeout{std::chrono::seconds(30)};
  // A phone opens a handful of connections (one for HTTP/2, a few for HTTP/1.1);
  // 16 leaves room for a phone and a browser behind one address (NAT) while one
  // device can't take the whole server.
  std::size_t max_connections_per_address = 16;
  // Enough for dozens of devices; lowered further when the open-files limit is
  // small (see fit_to_open_files).
  //
  // Memory a client can make one connection hold, at most: HTTP/1.1 about
  // 0.2 MiB (a request of 16 KiB head and 64 KiB body, parsed and copied once);
  // HTTP/2 about 1.8 MiB (32 requests of 16 KiB of fields, counted as HPACK
  // counts them, about 1 MiB stored; an outbound batch of 256 KiB plus a frame
  // and a small file read in, and one spare buffer as large, about 0.7 MiB; 1,000
  // unread acknowledgements). File bodies cost no buffer on Linux (sendfile)
  // and one 256 KiB piece elsewhere. Listing texts are shared and bounded apart
  // (ListingScans: max(32 MiB, the newest listing), plus the scan running).
  // So the whole server holds at most about 0.2-1.8 MiB × max_connections
  // (0.9 GiB for 512 HTTP/2 connections that all push every limit) plus the
  // listings; what a connection holds in practice is a few KiB.
  std::size_t max_connections = 512;
  // Each HTTP/2 stream may hold an open file; a sync client gains nothing from
  // more parallel downloads than this on one connection.
  std::uint32_t max_concurrent_streams = 32;
};

// Size limits of a request. A request's head: an HTTP/1.1 head, or an HTTP/2
// field list counted as HPACK sizes it.
inline constexpr std::size_t kHeaderLimit = 16 * 1024;
// Requests carry no useful body; this only lets a small one be skipped.
inline constexpr std::size_t kRequestBodyLimit = 64 * 1024;
// A path a request may name (bytes once decoded), and the names in it. The
// listing walks no deeper than kMostPathNames folders.
inline constexpr std::size_t kMostPathBytes = 4096;
inline constexpr std::size_t kMostPathNames = 255;

// HTTP/2 stream resets a client may cause before its session ends: a burst,
// then a rate per second. Both its own resets and those the server sends for
// its protocol errors count.
inline constexpr double kHttp2ResetBurst = 200;
inline constexpr double kHttp2ResetsPerSecond = 50;
// Frames the server owes as answers (PING and SETTINGS acknowledgements) that
// a client that does not read may pile up before its session ends.
inline constexpr std::size_t kHttp2MaxOutboundAcks = 1000;
// CONTINUATION frames one HTTP/2 header block may take.
inline constexpr std::size_t kHttp2MaxContinuations = 8;
// What an HTTP/2 connection queues for one write, and the sent buffers (each
// about a batch) it keeps for reuse.
inline constexpr std::uint64_t kHttp2WriteBatch = 256 * 1024;
inline constexpr std::size_t kHttp2SpareBuffers = 1;
// HTTP/2 file bodies up to this size are read into the frames they travel in.
inline constexpr std::uint64_t kHttp2CopiedFileLimit = 64 * 1024;

// Connections closed for one address's newcomers that may still be open; a
// client reconnecting at once can't keep more sockets than this closing.
inline constexpr std::size_t kEvictionsInFlight = 4;

// Listing answers one client address may have in flight.
inline constexpr std::size_t kListingAnswersPerAddress = 4;
// Listing texts kept for answers still sending older ones: several old
// listings of a large library (100,000 files make about 8 MB).
inline constexpr std::size_t kListingPinnedTextBound = 32 * 1024 * 1024;
// How long the newest listing text answers HEAD without a scan.
inline constexpr std::chrono::milliseconds kListingFreshFor{2000};

// Lowers the global cap so that every connection holding its most open files
// (one socket, and a file per stream) stays below `open_files_limit`, with room
// kept for the process's own files and the `held_by_runtime` its event loops
// hold (runtime_open_files).
ServerLimits fit_to_open_files(ServerLimits limits, std::uint64_t open_files_limit,
                               std::uint64_t held_by_runtime = 0);

// Raises the process's open-files soft limit to its hard limit (POSIX; Windows
// has no such limit for sockets). Returns the limit now in force.
std::uint64_t raise_open_files_limit();

}  // namespace pellora_sync_server
