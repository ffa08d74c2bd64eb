#pragma once
// The process-wide runtime: network threads for the event loops, and pools
// for blocking file system work, where files are looked up and opened and
// folders listed, so those waits never hold a network thread. A slow disk can
// still hold one: sendfile(2) reads the file in the sending thread, and a small
// HTTP/2 answer's bytes are read (pread) there too; both are quick while the
// file is in the page cache.

#include <cstdint>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace pellora_sync_server {

// Every event loop and pool below is made on first use of any of them and
// lives for the process (runtime.cpp says why).

// The shared event loop (listeners, timers, the servers' own steps), run by
// one thread per CPU the process may use, at most 8.
boost::asio::io_context& runtime();

// Where the next accepted connection lives, in turn over the network threads.
boost::asio::any_io_executor next_connection_executor();

// Blocking file system work of the answers: lookups, opening, reading where
// no sendfile(2) is.
boost::asio::thread_pool& blocking_pool();

// Listing scans only, so download reads on the blocking pool never wait behind them.
boost::asio::thread_pool& scan_pool();

// Starts every event loop and pool of the runtime that has not started yet,
// each with the files it holds open (none opens them later, when its first
// connection arrives), and answers how many files that is in all: what the
// open-files limit must leave them.
std::uint64_t runtime_open_files();

}  // namespace pellora_sync_server
