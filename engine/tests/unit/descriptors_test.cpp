// Linux only: Windows has no per-process descriptor limit, and both functions are empty there.
#include "platform/descriptors.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "platform/unique_fd.h"
#endif

namespace tervane {
namespace {

#ifndef _WIN32

// Restores the process's descriptor limits when a test has changed them.
class SavedLimit {
 public:
  SavedLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~SavedLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  rlim_t hard() const { return saved_.rlim_max; }

 private:
  rlimit saved_{};
};

rlim_t SoftLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// Opens descriptors until the table is full.
std::vector<UniqueFd> FillTable() {
  std::vector<UniqueFd> taken;
  for (;;) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return taken;
    taken.push_back(std::move(fd));
  }
}

TEST(Descriptors, TheSoftLimitIsRaisedToTheHardOne) {
  SavedLimit saved;
  rlimit lowered{256, saved.hard()};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  RaiseDescriptorLimit();
  EXPECT_EQ(SoftLimit(), saved.hard());
}

// With the table full, the held-back slots are what work that must not fail gets; they are taken
// again once free.
TEST(Descriptors, AReserveGivesItsSlotsBackWhenTheTableIsFull) {
  SavedLimit saved;
  // A small table, so that filling it is quick.
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit small{static_cast<rlim_t>(lowest) + 64, saved.hard()};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);

  DescriptorReserve reserve(8);
  EXPECT_EQ(reserve.Held(), 8u);
  std::vector<UniqueFd> filler = FillTable();
  EXPECT_FALSE(UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)).Valid());

  reserve.Release();
  EXPECT_EQ(reserve.Held(), 0u);
  std::vector<UniqueFd> critical = FillTable();
  EXPECT_EQ(critical.size(), 8u) << "the released slots are free for others";

  reserve.Refill();  // nothing free: best effort
  EXPECT_EQ(reserve.Held(), 0u);
  critical.clear();
  reserve.Refill();
  EXPECT_EQ(reserve.Held(), 8u);
}

#endif

}  // namespace
}  // namespace tervane
