#pragma once
// What a Windows folder listing's entry is, from its attribute word and reparse
// tag alone. Plain text of numbers, so the table of cases is tested on every
// platform; only the Windows folder reader uses it.

#include <cstdint>

#include "data/file_system.hpp"

namespace pellora_sync_server {

// Symbolic links and junctions (the name-surrogate tags) are links. Files a
// cloud provider keeps (OneDrive Files On-Demand and every cloud-files tag),
// compressed (WOF), deduplicated, tiered (HSM, Azure File Sync) or projected ones
// carry a reparse tag but hold data like any file: files, or folders. A folder
// marked both hidden and system is the system's own ($RECYCLE.BIN, System Volume
// Information) and never walked. Any other reparse point is `other`; one whose
// tag the listing did not give is `unknown`, to be asked of the entry itself.
EntryType classify_windows_entry(std::uint32_t attributes, std::uint32_t reparse_tag);

// Whether a file's data is kept by a cloud provider only (OneDrive's
// online-only files): the first read fetches it, so a download stores it on
// this computer.
bool is_online_only(std::uint32_t attributes);

}  // namespace pellora_sync_server
