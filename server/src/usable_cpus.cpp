/*
 * Counts the CPUs the scheduler lets the process run on, then lowers that count to what its
 * control group's time quota amounts to on Linux. Whatever cannot be read counts as no limit, and
 * the result is at least 1.
 */
#include "usable_cpus.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace pellora_sync_server {
namespace {

#ifdef __linux__
// A file that cannot be opened reads as empty text, which cpus_from_quota takes as no quota.
std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The process's own control group, as /proc/self/cgroup names it: the v2 line
// ("0::/path"), or the v1 line of the cpu controller.
std::optional<unsigned> cgroup_quota_cpus() {
  std::istringstream groups(read_text("/proc/self/cgroup"));
  for (std::string line; std::getline(groups, line);) {
    // "4:cpu,cpuacct:/app" splits into controllers "cpu,cpuacct" and path "/app". The path is the
    // rest of the line, so it may contain colons.
    std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      if (auto cpus = cpus_from_quota(read_text("/sys/fs/cgroup" + path + "/cpu.max"))) return cpus;
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      std::string folder = "/sys/fs/cgroup/" + controllers + path;
      std::string quota = read_text(folder + "/cpu.cfs_quota_us"), period = read_text(folder + "/cpu.cfs_period_us");
      if (auto cpus = cpus_from_quota(quota + " " + period)) return cpus;
    }
  }
  return std::nullopt;
}
#endif

unsigned affinity_cpus() {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    // Each step clears the lowest set bit, so the mask 1011 takes three steps and counts 3.
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
#elif defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  // Reached when the affinity could not be read; hardware_concurrency may return 0 when it does
  // not know.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<unsigned> cpus_from_quota(std::string_view text) {
  auto skip_space = [&text] {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t')) text.remove_prefix(1);
  };
  // Takes a number off the front of the text, so the calls must run in order. On failure the text
  // stays at the word, so with "max 100000" both calls fail.
  auto number = [&text, &skip_space]() -> std::optional<long long> {
    skip_space();
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
  };
  std::optional<long long> quota = number();
  std::optional<long long> period = number();
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  // Rounds up: 150000 over 100000 is (150000 + 99999) / 100000 = 2, and 50000 over 100000 is 1.
  return static_cast<unsigned>(std::max<long long>(1, (*quota + *period - 1) / *period));
}

unsigned usable_cpus() {
  unsigned cpus = affinity_cpus();
#ifdef __linux__
  // The quota can only lower the count: 8 allowed CPUs with a quota of 2 give 2, and 2 with a
  // quota of 4 stay 2.
  if (auto quota = cgroup_quota_cpus()) cpus = std::min(cpus, *quota);
#endif
  return std::max(1u, cpus);
}

}  // namespace pellora_sync_server
