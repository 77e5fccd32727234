#pragma once
// Injected allocation failures for the end-to-end binary: it replaces the global operator new
// with one that, once armed, treats the n-th allocation after the arming as one the system
// refused (the new handler is called, as for a real refusal, or std::bad_alloc thrown when
// there is none). It fires once and is then disarmed, or keeps refusing every allocation from
// then on until it is disarmed.

namespace quorvel::e2e {

// n from 1: the next allocation.
void FailAllocation(long nth);
// The n-th allocation and every one after it.
void FailAllocationsFrom(long nth);
void DisarmAllocationFailure();
// Whether the armed failure has fired since the last arming.
bool AllocationFailureFired();
// How many allocations the binary has asked for so far: the difference between two readings
// counts those in between.
long AllocationsSoFar();

}  // namespace quorvel::e2e
