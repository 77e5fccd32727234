#include "errors/memory_exhaustion.h"

namespace quorvel {

namespace {

// The new handler is a plain function for the whole process: it finds the process's
// MemoryExhaustion here. Set and cleared by MemoryExhaustion alone.
MemoryExhaustion* g_handling = nullptr;

}  // namespace

MemoryExhaustion::MemoryExhaustion(ErrorSystem& errors)
    : errors_(errors), reserve_(new (std::nothrow) char[kReserveBytes]) {
  g_handling = this;
  previous_ = std::set_new_handler(&MemoryExhaustion::OnAllocationFailed);
  // Not even the reserve to be had: memory has run out at the start. The reserve is never
  // touched: it holds its room in the address space and in what the system has promised the
  // process, which is what an allocation is refused for, without being resident.
  if (reserve_ == nullptr) End(unrecoverable::kNoMemory, unrecoverable::kNoMemoryText);
}

MemoryExhaustion::~MemoryExhaustion() {
  std::set_new_handler(previous_);
  g_handling = nullptr;
}

void MemoryExhaustion::OnAllocationFailed() {
  if (g_handling == nullptr) throw std::bad_alloc();
  g_handling->End(unrecoverable::kNoMemory, unrecoverable::kNoMemoryText);
}

void MemoryExhaustion::EndForBlock() { End(unrecoverable::kNoMemoryForBlock, unrecoverable::kNoMemoryForBlockText); }

void MemoryExhaustion::End(int code, const char* text) {
  // What the report allocates comes out of the reserve given back here. An allocation that
  // fails even then, while the report is written, ends the process at once (ErrorSystem).
  reserve_.reset();
  errors_.ErrorSystem::Unrecoverable(code, text);
}

}  // namespace quorvel
