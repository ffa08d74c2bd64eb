/*
 * Keeps a live record of devices with their connections, last listing and file transfers, and
 * copies it out on request. A device's record is found or made by address under the board's mutex;
 * starting a transfer adds a shared Transfer to it and hands back a ticket. The ticket counts
 * bytes through atomics without that lock, and its destruction takes the transfer off the record
 * and books a finished file. Changes are announced through changed() after the lock is released.
 */
#include <algorithm>
#include <chrono>

#include "pellora_sync_server/sharing_activity.hpp"

namespace pellora_sync_server {
namespace activity_detail {

// Milliseconds since 1970 on the system clock, not the steady one, so the number has a meaning
// outside this process.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct Transfer {
  Transfer(std::string path, std::uint64_t sent, std::uint64_t total)
      : path(std::move(path)), sent(sent), total(total) {}
  const std::string path;
  // Atomic because the ticket adds to it without the mutex while snapshot reads it. It starts at
  // the request's offset: a transfer from byte 600 of a 1000-byte file begins at 600 and ends at
  // 1000.
  std::atomic<std::uint64_t> sent;
  const std::uint64_t total;
};

// Fields without an atomic are guarded by the board's mutex.
struct Device {
  explicit Device(std::string address) : address(std::move(address)) {}
  const std::string address;
  std::atomic<std::int64_t> last_activity_ms{now_ms()};
  std::uint32_t connections = 0;
  // Empty until the device is given a listing, which keeps "no listing yet" apart from a listing
  // of zero files.
  std::optional<std::uint64_t> listed_files;
  std::optional<std::uint64_t> listed_bytes;
  std::uint64_t completed_files = 0;
  std::uint64_t completed_bytes = 0;
  std::vector<std::shared_ptr<Transfer>> transfers;
};

}  // namespace activity_detail

using activity_detail::Device;
using activity_detail::now_ms;
using activity_detail::Transfer;

TransferTicket::TransferTicket(std::shared_ptr<SharingActivityBoard> board, DeviceHandle device,
                               std::shared_ptr<Transfer> transfer, bool reaches_end)
    : board_(std::move(board)), device_(std::move(device)), transfer_(std::move(transfer)), reaches_end_(reaches_end) {}

void TransferTicket::sent(std::uint64_t bytes) {
  // Relaxed order is enough, as no other data is published through these counters.
  transfer_->sent.fetch_add(bytes, std::memory_order_relaxed);
  device_->last_activity_ms.store(now_ms(), std::memory_order_relaxed);
  board_->changed();
}

TransferTicket::~TransferTicket() {
  {
    std::lock_guard lock(board_->mutex_);
    // Compares pointers, not paths, so two transfers of the same file by one device are removed
    // separately.
    std::erase(device_->transfers, transfer_);
    // A range that stops before the end of the file adds nothing to the totals. One that reaches
    // the end adds the whole file size, so a download resumed at 600 of 1000 bytes counts 1000.
    if (completed_ && reaches_end_) {
      device_->completed_files += 1;
      device_->completed_bytes += transfer_->total;
    }
    device_->last_activity_ms.store(now_ms(), std::memory_order_relaxed);
  }
  board_->changed();
}

SharingActivityBoard::SharingActivityBoard() = default;
SharingActivityBoard::~SharingActivityBoard() = default;

// The caller must hold mutex_. A known address gets its existing record with its activity time
// renewed; a new one may push out the device that was active longest ago.
DeviceHandle SharingActivityBoard::device_locked(const std::string& address) {
  auto found = std::find_if(devices_.begin(), devices_.end(),
                            [&](const DeviceHandle& device) { return device->address == address; });
  if (found != devices_.end()) {
    (*found)->last_activity_ms.store(now_ms(), std::memory_order_relaxed);
    return *found;
  }
  if (devices_.size() >= kMaxDevices) {
    // A pushed-out device's connections and transfers keep their own record.
    auto oldest = std::min_element(devices_.begin(), devices_.end(), [](const DeviceHandle& a, const DeviceHandle& b) {
      return a->last_activity_ms.load(std::memory_order_relaxed) < b->last_activity_ms.load(std::memory_order_relaxed);
    });
    // Drops the board's own reference. Should the same address come back, it gets a fresh record
    // with zero counts.
    devices_.erase(oldest);
  }
  return devices_.emplace_back(std::make_shared<Device>(address));
}

DeviceHandle SharingActivityBoard::connection_opened(const std::string& address) {
  DeviceHandle device;
  {
    std::lock_guard lock(mutex_);
    device = device_locked(address);
    device->connections += 1;
  }
  changed();
  return device;
}

void SharingActivityBoard::connection_closed(const DeviceHandle& device) {
  {
    std::lock_guard lock(mutex_);
    // The count is unsigned, so taking one from zero would wrap around to 4294967295.
    if (device->connections > 0) device->connections -= 1;
    device->last_activity_ms.store(now_ms(), std::memory_order_relaxed);
  }
  changed();
}

void SharingActivityBoard::listed(const std::string& address, std::uint64_t files, std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    DeviceHandle device = device_locked(address);
    device->listed_files = files;
    device->listed_bytes = bytes;
    // A new listing starts a new round: what was completed is counted against this listing's
    // totals. Transfers under way stay on the record.
    device->completed_files = 0;
    device->completed_bytes = 0;
  }
  changed();
}

std::shared_ptr<TransferTicket> SharingActivityBoard::transfer_started(const std::string& address, std::string path,
                                                                       std::uint64_t offset, std::uint64_t length,
                                                                       std::uint64_t file_size) {
  auto transfer = std::make_shared<Transfer>(std::move(path), offset, file_size);
  DeviceHandle device;
  {
    std::lock_guard lock(mutex_);
    device = device_locked(address);
    device->transfers.push_back(transfer);
  }
  changed();
  // shared_from_this needs the board to be owned by a shared_ptr; the ticket then keeps the board
  // alive for its destructor. The last argument tells whether the range reaches the end: 600 + 400
  // == 1000 does, 0 + 500 does not.
  return std::make_shared<TransferTicket>(shared_from_this(), std::move(device), std::move(transfer),
                                          offset + length == file_size);
}

SharingActivity SharingActivityBoard::snapshot() const {
  SharingActivity activity;
  // Holds the device and transfer lists still during the copy; the atomic byte counts may move on
  // meanwhile.
  std::lock_guard lock(mutex_);
  activity.devices.reserve(devices_.size());
  for (const DeviceHandle& device : devices_) {
    DeviceActivity& out = activity.devices.emplace_back();
    out.address = device->address;
    out.connections = device->connections;
    out.last_activity_ms = device->last_activity_ms.load(std::memory_order_relaxed);
    out.listed_files = device->listed_files;
    out.listed_bytes = device->listed_bytes;
    out.completed_files = device->completed_files;
    out.completed_bytes = device->completed_bytes;
    for (const auto& transfer : device->transfers) {
      out.transfers.push_back({transfer->path, transfer->sent.load(std::memory_order_relaxed), transfer->total});
    }
  }
  return activity;
}

}  // namespace pellora_sync_server
