#pragma once
// FAT keeps a file's times as local time, and Windows turns them into UTC with
// the bias in force now: every time on a FAT volume (USB sticks, SD cards) moves
// by an hour at each daylight-saving change, and with it every last_modified and
// entity tag, so phones would fetch the whole card again twice a year. The
// listing undoes the bias of now and converts with the rules of the file's own date.

#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellora_sync_server {

// Whether a volume whose file system has this name (as GetVolumeInformation
// gives it) keeps local times that Windows reads with the bias of now. exFAT
// does not: its times carry their own UTC offset, which Windows applies.
bool keeps_local_times(std::wstring_view file_system_name);

#ifdef _WIN32
struct TimeCorrection {
  bool local_stamps = false;
};

// For the volume of an open file or folder.
TimeCorrection time_correction_of(HANDLE handle);

// `reported` as Windows gives it after converting a local stamp with
// `bias_now` (minutes, UTC = local time + bias): that stamp converted with the
// rules of `zone` in force on its own date.
FILETIME utc_of_local_stamp(FILETIME reported, long bias_now, const DYNAMIC_TIME_ZONE_INFORMATION& zone);

// `reported` unchanged, or for a volume with local stamps converted as above
// with the system's time zone.
FILETIME corrected(FILETIME reported, TimeCorrection correction);
#endif

}  // namespace pellora_sync_server
