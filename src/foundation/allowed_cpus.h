#pragma once
// The CPUs this process may run on. Worker pools size themselves from these, not from the machine's
// core count: a process pinned to two of eight cores that starts eight workers only makes them wait
// on each other.

#include <vector>

// How many CPUs the process may use (its affinity mask); the machine's count where the system does
// not say, and at least 1.
int AllowedCpuCount();

// The numbers of the CPUs the process may use, in rising order; empty where the system does not say.
std::vector<int> AllowedCpus();
