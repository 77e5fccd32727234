// The held ranges of one open, and what reaches the operating system.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/locks/open_file.h"

namespace quorvel::engine {
namespace {

using platform::LockKind;
using platform::LockWait;

// One call as ScriptedFile saw it. Equality compares all four fields, so a test checks the kind
// and the wait mode as well as the range. An unlock request leaves kind and wait at their
// defaults, Exclusive and Once.
struct Request {
  std::string what;  // "lock" or "unlock"
  ByteRange range;
  LockKind kind = LockKind::Exclusive;
  LockWait wait = LockWait::Once;
  bool operator==(const Request&) const = default;
};

// A file that records the lock requests it gets and answers them from a script (granted when
// the script is empty).
class ScriptedFile : public platform::File {
 public:
  // Keeps references to the fixture's vector and deque, so both must outlive the file. Every
  // OpenFile the fixture builds shares the same two containers.
  ScriptedFile(std::vector<Request>& requests, std::deque<bool>& answers)
      : requests_(requests), answers_(answers) {}
  platform::IoResult Read(std::uint64_t, std::span<std::uint8_t>) override { return {}; }
  platform::IoResult Write(std::uint64_t, std::span<const std::uint8_t>) override { return {}; }
  platform::SizeResult Size() override { return {}; }
  int Flush() override { return 0; }
  int Truncate(std::uint64_t) override { return 0; }
  // The request is logged before it is answered, so a refused lock still shows in requests_.
  bool Lock(std::uint64_t start, std::uint64_t length, LockKind kind, LockWait wait) override {
    requests_.push_back({"lock", {start, length}, kind, wait});
    return Answer();
  }
  bool Unlock(std::uint64_t start, std::uint64_t length) override {
    requests_.push_back({"unlock", {start, length}});
    return Answer();
  }

 private:
  // Answers are used in the order they were scripted. Once the script runs out, every call is
  // granted. For example, {false, false, true} refuses twice and then grants, and {false} refuses
  // only the next call.
  bool Answer() {
    if (answers_.empty()) return true;
    const bool answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  std::vector<Request>& requests_;
  std::deque<bool>& answers_;
};

class PauseRecorder : public platform::System {
 public:
  platform::LocalTime Now() override { return {}; }
  // Records the pause instead of sleeping, so retry tests run at once and can check each delay.
  void Sleep(int milliseconds) override { pauses.push_back(milliseconds); }
  std::string ProgramPath() override { return {}; }
  [[noreturn]] void EndProcess(int) override { std::abort(); }
  std::vector<int> pauses;
};

class OpenFileTest : public ::testing::Test {
 protected:
  // Every OpenFile built here reports to the same requests_ and answers_. A test that opens
  // several files in turn therefore clears requests_ before it checks them.
  OpenFile Open(bool shared) {
    return OpenFile(std::make_unique<ScriptedFile>(requests_, answers_), "log.dbf", shared, system_);
  }
  std::vector<Request> requests_;
  std::deque<bool> answers_;
  PauseRecorder system_;
};

TEST_F(OpenFileTest, HeldRangesStayOrderedAndAdjacentOnesJoin) {
  OpenFile file = Open(true);
  EXPECT_TRUE(file.Lock({20, 5}, LockKind::Exclusive, LockRetry::Once));
  EXPECT_TRUE(file.Lock({10, 5}, LockKind::Exclusive, LockRetry::Once));
  EXPECT_EQ(file.held(), (std::vector<ByteRange>{{10, 5}, {20, 5}}));
  EXPECT_TRUE(file.Lock({25, 3}, LockKind::Exclusive, LockRetry::Once));  // ends where nothing begins
  EXPECT_TRUE(file.Lock({15, 5}, LockKind::Exclusive, LockRetry::Once));  // joins both neighbours
  // Joined bytes 10..14, 15..19, 20..24 and 25..27 run from 10 to 27, which gives {10, 18}.
  EXPECT_EQ(file.held(), (std::vector<ByteRange>{{10, 18}}));
  EXPECT_TRUE(file.Lock({5, 5}, LockKind::Shared, LockRetry::Once));
  // The shared {5,5} joins the exclusive entry, so the list joins ranges whatever their kind.
  EXPECT_EQ(file.held(), (std::vector<ByteRange>{{5, 23}}));
  // Five lock calls reach the system as five requests. Joining entries in the list sends no extra
  // or merged request.
  EXPECT_EQ(requests_.size(), 5u);
  EXPECT_EQ(requests_.back(), (Request{"lock", {5, 5}, LockKind::Shared, LockWait::Once}));
}

TEST_F(OpenFileTest, OverlapWithAHeldRangeIsRefusedWithoutAskingTheSystem) {
  OpenFile file = Open(true);
  ASSERT_TRUE(file.Lock({100, 10}, LockKind::Shared, LockRetry::Once));
  // Each range touches bytes 100..109: {95,6} ends on byte 100, {109,5} starts on the last held
  // byte, and {0,1000} covers them all. They are refused even with UntilGranted, so no wait or
  // retry follows.
  for (const ByteRange overlapping : {ByteRange{100, 10}, ByteRange{105, 1}, ByteRange{95, 6},
                                      ByteRange{109, 5}, ByteRange{0, 1000}}) {
    EXPECT_FALSE(file.Lock(overlapping, LockKind::Shared, LockRetry::UntilGranted));
  }
  EXPECT_FALSE(file.Lock({50, 0}, LockKind::Exclusive, LockRetry::Once));  // an empty range
  // Only the first lock reached the system. The overlaps and the zero-length range were refused by
  // the list alone.
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_EQ(file.held(), (std::vector<ByteRange>{{100, 10}}));
}

TEST_F(OpenFileTest, ARefusalTakesTheEntryOutAgainAndLeavesItsNeighbourWhole) {
  OpenFile file = Open(true);
  ASSERT_TRUE(file.Lock({10, 5}, LockKind::Exclusive, LockRetry::Once));
  answers_ = {false};
  // {15,1} sits right after the held {10,5}. After the system refuses it, the test expects the
  // list to be exactly as before, with nothing grown or split.
  EXPECT_FALSE(file.Lock({15, 1}, LockKind::Exclusive, LockRetry::Once));
  EXPECT_EQ(file.held(), (std::vector<ByteRange>{{10, 5}}));
  // A refusal under LockRetry::Once is final, so no pause is taken.
  EXPECT_TRUE(system_.pauses.empty());
}

TEST_F(OpenFileTest, AWaitingRequestRefusedAllTheSameIsAskedAgainAfter20Milliseconds) {
  OpenFile file = Open(true);
  answers_ = {false, false, true};
  // UntilGranted reaches the system as LockWait::Wait on every request. Each refusal is followed
  // by a 20 ms Sleep before asking again. Two refusals therefore give pauses {20, 20} and three
  // requests.
  EXPECT_TRUE(file.Lock({0x7FFFFFFE, 1}, LockKind::Exclusive, LockRetry::UntilGranted));
  EXPECT_EQ(system_.pauses, (std::vector<int>{20, 20}));
  ASSERT_EQ(requests_.size(), 3u);
  for (const auto& request : requests_) {
    EXPECT_EQ(request, (Request{"lock", {0x7FFFFFFE, 1}, LockKind::Exclusive, LockWait::Wait}));
  }
  EXPECT_EQ(file.held(), (std::vector<ByteRange>{{0x7FFFFFFE, 1}}));
}

struct CutCase {
  ByteRange released;
  std::vector<ByteRange> left;
};

TEST_F(OpenFileTest, UnlockingAPartCutsTheHeldEntry) {
  const CutCase cases[] = {
      {{10, 10}, {}},
      {{10, 3}, {{13, 7}}},
      {{17, 3}, {{10, 7}}},
      {{12, 4}, {{10, 2}, {16, 4}}},
  };
  // Each case starts from a fresh open holding bytes 10..19. Releasing the middle {12,4} leaves
  // 10..11 and 16..19, which is {10,2} and {16,4}.
  for (const auto& c : cases) {
    OpenFile file = Open(true);
    ASSERT_TRUE(file.Lock({10, 10}, LockKind::Exclusive, LockRetry::Once));
    requests_.clear();
    EXPECT_TRUE(file.Unlock(c.released));
    EXPECT_EQ(file.held(), c.left);
    // The system sees exactly the released range, not the whole held entry.
    EXPECT_EQ(requests_, (std::vector<Request>{{"unlock", c.released}}));
  }
}

TEST_F(OpenFileTest, UnlockOfARangeNotHeldFailsAndChangesNothing) {
  OpenFile file = Open(true);
  ASSERT_TRUE(file.Lock({10, 5}, LockKind::Exclusive, LockRetry::Once));
  ASSERT_TRUE(file.Lock({20, 5}, LockKind::Exclusive, LockRetry::Once));
  requests_.clear();
  // A release must lie inside one held entry. {14,2} runs from held byte 14 into free byte 15.
  // {10,15} spans the free gap 15..19. {0,1} lies outside, and {10,0} is empty.
  for (const ByteRange notHeld : {ByteRange{0, 1}, ByteRange{14, 2}, ByteRange{10, 15}, ByteRange{10, 0}}) {
    EXPECT_FALSE(file.Unlock(notHeld));
  }
  EXPECT_TRUE(requests_.empty());
  // The system refuses the release: the range stays held.
  answers_ = {false};
  // The answer script only affects system calls, so this false shows that the release was asked
  // for and refused.
  EXPECT_FALSE(file.Unlock({10, 5}));
  EXPECT_EQ(file.held(), (std::vector<ByteRange>{{10, 5}, {20, 5}}));
}

TEST_F(OpenFileTest, OnAnExclusiveOpenTheListAloneStandsForTheLock) {
  // Opened with shared=false. The test expects no lock or unlock to reach the system. A repeated
  // lock of the same byte is still refused as an overlap, and a repeated unlock is refused as not
  // held.
  OpenFile file = Open(false);
  answers_ = {false, false};  // would be refused, were the system asked
  EXPECT_TRUE(file.Lock({0x7FFFFFFD, 1}, LockKind::Exclusive, LockRetry::Once));
  EXPECT_FALSE(file.Lock({0x7FFFFFFD, 1}, LockKind::Exclusive, LockRetry::Once));
  EXPECT_TRUE(file.Unlock({0x7FFFFFFD, 1}));
  EXPECT_FALSE(file.Unlock({0x7FFFFFFD, 1}));
  EXPECT_TRUE(requests_.empty());
  EXPECT_TRUE(file.held().empty());
}

}  // namespace
}  // namespace quorvel::engine
