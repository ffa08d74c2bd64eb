/*
 * Repairs the file times of volumes that store local time. The volume's file system name, asked
 * through an open handle, decides whether a correction applies; each reported time is then turned
 * back into the local stamp and converted again by the rules of its own year. A time that can't be
 * converted is returned as reported.
 */
#include "data/windows_file_times.hpp"

#include <array>
#include <cstdint>

namespace pellora_sync_server {

bool keeps_local_times(std::wstring_view file_system_name) {
  // FAT12 and FAT16 volumes are named "FAT".
  return file_system_name == L"FAT" || file_system_name == L"FAT32";
}

#ifdef _WIN32
namespace {

// 60 seconds of 10,000,000 ticks each, so 600,000,000 ticks of 100 ns.
constexpr std::int64_t kTicksPerMinute = 60LL * 10'000'000;

std::int64_t ticks_of(FILETIME time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

FILETIME filetime_of(std::int64_t ticks) {
  return FILETIME{static_cast<DWORD>(static_cast<std::uint64_t>(ticks)), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
}

}  // namespace

TimeCorrection time_correction_of(HANDLE handle) {
  std::array<wchar_t, MAX_PATH + 1> name{};
  if (!::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, name.data(),
                                       static_cast<DWORD>(name.size()))) {
    // A volume that doesn't tell its name counts as keeping UTC, so its times pass unchanged.
    return {};
  }
  return {keeps_local_times(name.data())};
}

FILETIME utc_of_local_stamp(FILETIME reported, long bias_now, const DYNAMIC_TIME_ZONE_INFORMATION& zone) {
  const std::int64_t reported_ticks = ticks_of(reported);
  // UTC is local time plus bias, so subtracting the bias restores the stamp. With a bias of -120
  // now, a January stamp of 12:00 is reported as 10:00; this gives 12:00 again, and January's bias
  // of -60 then makes it 11:00 UTC.
  const std::int64_t local_ticks = reported_ticks - bias_now * kTicksPerMinute;
  SYSTEMTIME local{};
  const FILETIME local_time = filetime_of(local_ticks);
  if (!::FileTimeToSystemTime(&local_time, &local)) return reported;  // a time SYSTEMTIME can't hold
  // The rules of that year; a zone the registry does not know keeps the rules it carries.
  TIME_ZONE_INFORMATION rules{};
  if (!::GetTimeZoneInformationForYear(local.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&zone), &rules)) {
    rules.Bias = zone.Bias;
    rules.StandardBias = zone.StandardBias;
    rules.StandardDate = zone.StandardDate;
    rules.DaylightBias = zone.DaylightBias;
    rules.DaylightDate = zone.DaylightDate;
  }
  SYSTEMTIME universal{};
  FILETIME utc{};
  // The second call runs only if the first has filled `universal`.
  if (!::TzSpecificLocalTimeToSystemTime(&rules, &local, &universal) || !::SystemTimeToFileTime(&universal, &utc)) {
    return reported;
  }
  // SYSTEMTIME keeps milliseconds; the ticks below them come back.
  return filetime_of(ticks_of(utc) + local_ticks % 10'000);
}

FILETIME corrected(FILETIME reported, TimeCorrection correction) {
  if (!correction.local_stamps) return reported;
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  const DWORD now = ::GetDynamicTimeZoneInformation(&zone);
  if (now == TIME_ZONE_ID_INVALID) return reported;
  // The season's bias comes on top of the base: -60 and a daylight bias of -60 give -120. A zone
  // without daylight saving reports neither season and adds 0.
  const long bias_now = zone.Bias + (now == TIME_ZONE_ID_DAYLIGHT   ? zone.DaylightBias
                                     : now == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                                    : 0);
  return utc_of_local_stamp(reported, bias_now, zone);
}
#endif

}  // namespace pellora_sync_server
