// The ppdev source against a stand-in for the system calls: opening with
// read and write access, claiming, reading the status register, releasing
// and closing, and the message for each way the device can refuse.

#include "platform/ports/parport.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using platform::PortError;
using platform::PpdevSource;

// Records every call; fails the ones it is told to with the given errno.
class FakePpdev final : public platform::PpdevOps {
 public:
  // Zero lets a call succeed; any other value is the errno it fails with. Opening and claiming
  // happen while a PpdevSource is constructed, so these two must be set before that. read_errno
  // and status are looked at on each read and may change in between.
  int open_errno = 0;
  int claim_errno = 0;
  int read_errno = 0;
  // Given as the owner of any path; an empty string stands for a group that could not be found
  // out.
  std::string group = "lp";
  uint8_t status = 0x7F;
  // A call is entered before it is made to fail, so refused calls are in the list as well.
  std::vector<std::string> calls;
  std::string opened_path;
  int opened_flags = -1;

  int open(const char* path, int flags) override {
    calls.push_back("open");
    opened_path = path;
    opened_flags = flags;
    if (open_errno != 0) return fail(open_errno);
    // An arbitrary number that no system call ever sees. ioctl and close check that they get the
    // same one back.
    return 42;
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    EXPECT_EQ(fd, 42);
    if (request == PPCLAIM) {
      calls.push_back("claim");
      return claim_errno != 0 ? fail(claim_errno) : 0;
    }
    if (request == PPRELEASE) {
      calls.push_back("release");
      return 0;
    }
    if (request == PPRSTATUS) {
      calls.push_back("status");
      if (read_errno != 0) return fail(read_errno);
      *static_cast<unsigned char*>(arg) = status;
      return 0;
    }
    // A request the tests do not expect gets an entry of its own, so it breaks the comparison with
    // the exact list of calls.
    calls.push_back("other");
    return fail(EINVAL);
  }
  int close(int fd) override {
    EXPECT_EQ(fd, 42);
    calls.push_back("close");
    return 0;
  }
  // Not entered in calls, so the expected lists are the same whether or not the source asks for
  // the group.
  std::string group_of(const char*) override { return group; }

 private:
  // Fails the way a system call does, with -1 and the reason in errno. It is set last, so nothing
  // done here can overwrite it before the source reads it.
  static int fail(int error) {
    errno = error;
    return -1;
  }
};

TEST(Ppdev, ClaimsReadsAndReleasesThePort) {
  // Declared outside the block because the port still calls it while being destroyed.
  FakePpdev ops;
  {
    PpdevSource port("/dev/parport1", ops);
    EXPECT_EQ(ops.opened_path, "/dev/parport1");
    // Only the access mode is compared; the source is free to add other flags.
    EXPECT_EQ(ops.opened_flags & O_ACCMODE, O_RDWR);
    // The three bits add up to 0x68, and the source must hand them on as they are, with none
    // inverted.
    ops.status = 0x20 | 0x40 | 0x08;
    EXPECT_EQ(port.read_status(), 0x68);
    ops.status = 0x00;
    EXPECT_EQ(port.read_status(), 0x00);
    EXPECT_EQ(port.describe(), "parallel port /dev/parport1 (ppdev)");
    EXPECT_EQ(port.screen_name(), "порта /dev/parport1");
  }
  // The end of the block destroyed the port, which adds the last two entries. The release has to
  // come first, as it needs the descriptor still open.
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"open", "claim", "status", "status", "release", "close"}));
}

struct Refusal {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* what;
  int open_errno;
  int claim_errno;
  std::string group;
  std::vector<std::string> expected;  // parts of the message
};

class PpdevRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(PpdevRefusal, SaysWhatIsWrongAndWhatToDo) {
  const Refusal& r = GetParam();
  FakePpdev ops;
  ops.open_errno = r.open_errno;
  ops.claim_errno = r.claim_errno;
  ops.group = r.group;
  try {
    // The refusal must come out of the construction. The caller then has no port to destroy, so
    // after a failed claim the source itself has to close the descriptor on its way out.
    PpdevSource port("/dev/parport0", ops);
    FAIL() << "opened";
  } catch (const PortError& e) {
    for (const std::string& part : r.expected) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what() << "\nmissing: " << part;
    }
  }
  // Whatever was opened is closed again, and a port never claimed is not released.
  const bool opened = r.open_errno == 0;
  const std::vector<std::string> expected_calls =
      opened ? std::vector<std::string>{"open", "claim", "close"} : std::vector<std::string>{"open"};
  EXPECT_EQ(ops.calls, expected_calls);
}

const std::string kNoPort = "no parallel port at /dev/parport0";
const std::string kBusy = "/dev/parport0 is in use by another program (e.g. the lp printer driver)";

// The columns are the name, the errno of open, the errno of the claim, the group and the parts of
// the message. A case that fails in open never gets to the claim; the last three let open succeed.
INSTANTIATE_TEST_SUITE_P(
    Ppdev, PpdevRefusal,
    testing::Values(
        Refusal{"no_node", ENOENT, 0, "lp", {kNoPort, "--sensor=sim"}},
        Refusal{"no_device", ENODEV, 0, "lp", {kNoPort}}, Refusal{"no_such_port", ENXIO, 0, "lp", {kNoPort}},
        Refusal{"no_access",
                EACCES,
                0,
                "lp",
                {"no permission to use /dev/parport0", "group 'lp'", "sudo usermod -aG lp $USER",
                 "log in again"}},
        Refusal{"not_permitted_other_group", EPERM, 0, "dialout", {"group 'dialout'", "usermod -aG dialout"}},
        Refusal{"no_access_group_unknown", EACCES, 0, "", {"no permission", "ask the administrator"}},
        Refusal{"busy_at_open", EBUSY, 0, "lp", {kBusy}},
        Refusal{"other_at_open", EIO, 0, "lp", {"cannot open /dev/parport0: Input/output error"}},
        Refusal{"busy_at_claim", 0, EBUSY, "lp", {kBusy}},
        Refusal{"gone_at_claim", 0, ENXIO, "lp", {kNoPort}},
        Refusal{"other_at_claim", 0, EINVAL, "lp", {"cannot claim /dev/parport0: Invalid argument"}}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

TEST(Ppdev, LostPortIsAnErrorNotAReading) {
  FakePpdev ops;
  PpdevSource port("/dev/parport0", ops);
  // Set only now, so that the port opens normally and just the read fails.
  ops.read_errno = ENODEV;
  try {
    // Any value of the byte could be a real reading, so a failure can only be told by an
    // exception.
    port.read_status();
    FAIL() << "read";
  } catch (const PortError& e) {
    EXPECT_NE(std::string(e.what()).find("lost the parallel port /dev/parport0"), std::string::npos)
        << e.what();
  }
}

TEST(Ioport, RefusesWhatItCannotReach) {
#if defined(__x86_64__) || defined(__i386__)
  // Direct access reaches only the first 0x400 ports, whoever asks.
  try {
    // The first address past the range, which ends at 0x3FF.
    platform::IoportSource port(0x400);
    FAIL() << "opened";
  } catch (const PortError& e) {
    EXPECT_NE(std::string(e.what()).find("0x400 is out of reach"), std::string::npos) << e.what();
  }
  // The status register itself: granted to root only, and only where the
  // kernel offers it at all. No byte is read here, so the test touches no
  // hardware.
  try {
    // Both outcomes pass, since the user and the kernel decide which one comes: a port with the
    // right names, or a refusal with one of the known messages.
    platform::IoportSource port(0x379);
    EXPECT_EQ(port.describe(), "parallel port status register 0x379 (direct I/O)");
    EXPECT_EQ(port.screen_name(), "порта 0x379");
  } catch (const PortError& e) {
    const std::string message = e.what();
    EXPECT_TRUE(message.find("0x379") != std::string::npos ||
                message.find("not available on this machine") != std::string::npos)
        << message;
    // Root can be refused too, for example in a container without the capability, so the advice to
    // become root is asked for only when another user runs the test.
    if (geteuid() != 0 && message.find("not available") == std::string::npos) {
      EXPECT_NE(message.find("needs root (the CAP_SYS_RAWIO capability)"), std::string::npos) << message;
    }
  }
#else
  // Other processors have no port instructions, so even an address within the range must be
  // refused.
  EXPECT_THROW(platform::IoportSource port(0x379), PortError);
#endif
}

}  // namespace
