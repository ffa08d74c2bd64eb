#pragma once
// What the phones are doing right now: per client address its open connections,
// the file bodies on their way and how far the sync since its last listing has
// come. Servers update it on their hot path; the host reads snapshots. One board
// outlives the servers that write to it, so a restart (every change of the
// selection) does not wipe what the user sees. Counters only, never stored.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pellora_sync_server {

struct TransferActivity {
  std::string path;        // as the client asked for it, "/"-separated
  std::uint64_t sent = 0;  // bytes of the file that have left, a resumed range counting from its start
  std::uint64_t total = 0;  // the file's size

  friend bool operator==(const TransferActivity&, const TransferActivity&) = default;
};

struct DeviceActivity {
  std::string address;
  std::uint32_t connections = 0;
  std::int64_t last_activity_ms = 0;  // since 1970 UTC
  std::optional<std::uint64_t> listed_files;  // in the last /files answer; none before any
  std::optional<std::uint64_t> listed_bytes;
  std::uint64_t completed_files = 0;  // finished since that answer
  std::uint64_t completed_bytes = 0;
  std::vector<TransferActivity> transfers;

  friend bool operator==(const DeviceActivity&, const DeviceActivity&) = default;
};

// Devices in the order they were first seen.
struct SharingActivity {
  std::vector<DeviceActivity> devices;

  friend bool operator==(const SharingActivity&, const SharingActivity&) = default;
};

class SharingActivityBoard;

namespace activity_detail {
struct Device;
struct Transfer;
}  // namespace activity_detail

// A client address's presence, held while one of its connections is open.
using DeviceHandle = std::shared_ptr<activity_detail::Device>;

// One file body on its way to a client. Ends when destroyed: the file counts as
// finished when the body was completed and reached the file's end.
class TransferTicket {
 public:
  TransferTicket(std::shared_ptr<SharingActivityBoard> board, DeviceHandle device,
                 std::shared_ptr<activity_detail::Transfer> transfer, bool reaches_end);
  TransferTicket(const TransferTicket&) = delete;
  TransferTicket& operator=(const TransferTicket&) = delete;
  ~TransferTicket();

  // Hot path: atomics only, no lock, no allocation.
  void sent(std::uint64_t bytes);
  // The whole body has been handed to the connection.
  void completed() { completed_ = true; }

 private:
  std::shared_ptr<SharingActivityBoard> board_;
  DeviceHandle device_;
  std::shared_ptr<activity_detail::Transfer> transfer_;
  bool reaches_end_;
  bool completed_ = false;
};

// Thread-safe. Holds at most kMaxDevices addresses; a new one pushes out the
// least recently active.
class SharingActivityBoard : public std::enable_shared_from_this<SharingActivityBoard> {
 public:
  static constexpr std::size_t kMaxDevices = 16;

  SharingActivityBoard();
  ~SharingActivityBoard();

  DeviceHandle connection_opened(const std::string& address);
  void connection_closed(const DeviceHandle& device);
  // A /files answer: the sync it starts is measured against it.
  void listed(const std::string& address, std::uint64_t files, std::uint64_t bytes);
  // A body of `length` bytes from `offset` of a file of `file_size` bytes.
  std::shared_ptr<TransferTicket> transfer_started(const std::string& address, std::string path,
                                                   std::uint64_t offset, std::uint64_t length,
                                                   std::uint64_t file_size);

  SharingActivity snapshot() const;
  // Grows with every change; equal values mean nothing changed in between.
  std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

 private:
  friend class TransferTicket;
  DeviceHandle device_locked(const std::string& address);
  void changed() { revision_.fetch_add(1, std::memory_order_acq_rel); }

  mutable std::mutex mutex_;
  std::vector<DeviceHandle> devices_;  // first seen first
  std::atomic<std::uint64_t> revision_{0};
};

}  // namespace pellora_sync_server
