#pragma once
// How many CPUs this process may use: those its affinity allows, fewer when a
// control group's quota gives it less time than that. Thread counts follow it,
// so a process pinned to two cores (or given two cores' time) runs two network
// threads, not one per core of the machine.

#include <optional>
#include <string_view>

namespace pellora_sync_server {

unsigned usable_cpus();

// The CPUs a control group's quota amounts to, rounded up: "200000 100000"
// (cgroup v2 `cpu.max`: quota and period in microseconds) is 2, "max 100000"
// is none. Version 1 gives quota and period in two files; joined with a space
// they read the same, its "-1" meaning no quota.
std::optional<unsigned> cpus_from_quota(std::string_view quota_and_period);

}  // namespace pellora_sync_server
