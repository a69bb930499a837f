#include "client/interrupt_notice.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "client/temp_registry.h"
#include "support/child_run.h"

namespace quorvel {
namespace {

using test::ChildRun;
using test::runInChild;

// Lines held back for one write are not lost to an interrupt: they come out
// before the notice, and the process still dies of the signal.
TEST(HeldOutputTest, AnInterruptWritesWhatIsHeldThenTheNotice) {
  const ChildRun run = runInChild([] {
    RemoveTemporariesOnInterrupt();
    SetInterruptNotice("To resume: quorvel-cli --upload-status\n");
    if (!HoldOutput("Invoice number: FV/1\n") || !HoldOutput("Invoice number: FV/2\n")) {
      ::_exit(3);
    }
    ::raise(SIGTERM);
    ::_exit(4);
  });
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(run.out,
            "Invoice number: FV/1\nInvoice number: FV/2\nTo resume: quorvel-cli --upload-status\n");
}

// A notice is written whole whatever its length, and the latest one counts.
TEST(InterruptNoticeTest, ANoticeOfAnyLengthIsWrittenWhole) {
  for (const size_t length : {size_t{1}, size_t{4096}, size_t{4097}, size_t{70000}}) {
    SCOPED_TRACE(length);
    const std::string notice = std::string(length - 1, 'n') + "\n";
    const ChildRun run = runInChild([&] {
      RemoveTemporariesOnInterrupt();
      SetInterruptNotice("an earlier notice\n");
      SetInterruptNotice(notice);
      ::raise(SIGTERM);
      ::_exit(4);
    });
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(run.out.size(), notice.size());
    EXPECT_EQ(run.out, notice);
  }
  const ChildRun cleared = runInChild([] {
    RemoveTemporariesOnInterrupt();
    SetInterruptNotice(std::string(5000, 'n'));
    ClearInterruptNotice();
    ::raise(SIGTERM);
    ::_exit(4);
  });
  EXPECT_EQ(cleared.signal, SIGTERM);
  EXPECT_EQ(cleared.out, "");
}

TEST(HeldOutputTest, FlushWritesOnceAndTheBufferRefusesWhatDoesNotFit) {
  const ChildRun run = runInChild([] {
    const std::string block(size_t{10} << 10, 'x');
    const bool first = HoldOutput(block);
    const bool second = HoldOutput(block);  // 20 KiB would not fit
    const bool held = OutputHeld();
    if (FlushHeldOutput() != 0 || OutputHeld() || FlushHeldOutput() != 0) {
      ::_exit(5);
    }
    ::_exit(first && !second && held ? 0 : 6);
  });
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.out, std::string(size_t{10} << 10, 'x'));
}

}  // namespace
}  // namespace quorvel
