#pragma once
// The unrecoverable faults of the index engine: their codes and texts.

namespace quorvel::engine::cdx {

inline constexpr int kFaultIndexDamaged = 9201;      // the structure of a tag is wrong
inline constexpr int kFaultPageRead = 1010;          // a page or tag header read short
inline constexpr int kFaultPageWrite = 1011;         // a page, header or the marks written short
inline constexpr int kFaultMarksRead = 2155;         // the 8 bytes at offset 4 read short
inline constexpr int kFaultReadUnlockCount = 9105;   // a read released more often than begun
inline constexpr int kFaultWriteUnlockCount = 9106;  // a write lock released more often than taken
inline constexpr int kFaultLockRefused = 9107;       // the lock byte already held through this open
inline constexpr int kFaultUnlockRefused = 9108;     // the system refused to release the lock byte

inline constexpr const char* kTextPageWrite = "Write in index page failed.";
inline constexpr const char* kTextMarksWrite = "Write in index page failed (ver)";

}  // namespace quorvel::engine::cdx
