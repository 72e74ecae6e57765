#pragma once

namespace qfbench {

// Allocations made so far by the whole process (every operator new, the library's included). A benchmark
// that links allocation_counter.cpp reads it before and after its loop.
long allocationCount();

}  // namespace qfbench
