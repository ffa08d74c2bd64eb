#pragma once
// The process-wide asynchronous runtime (network work) and the separate pool
// for blocking file system work, so a slow disk never stalls the network threads.

#include <cstdint>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace pellora_sync_server {

// Created on first use with a small pool of worker threads; lives for the process.
boost::asio::io_context& runtime();

// Where the next accepted connection lives, in turn over the network threads.
boost::asio::any_io_executor next_connection_executor();

boost::asio::thread_pool& blocking_pool();

// Listing scans only, so download reads on the blocking pool never wait behind them.
boost::asio::thread_pool& scan_pool();

// Starts every event loop and pool of the runtime that has not started yet,
// each with the files it holds open (none opens them later, when its first
// connection arrives), and answers how many files that is in all: what the
// open-files limit must leave them.
std::uint64_t runtime_open_files();

}  // namespace pellora_sync_server
