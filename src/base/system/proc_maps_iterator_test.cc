/*
 * Checks the segment walk against the live process and the line formatter against fixed texts. The
 * walk tests compare reported ranges with the mappings read from /proc/self/maps, then check the
 * end of the walk, a restart through Init and the use of a buffer lent by the caller. The
 * formatting tests need no walk: they call the static FormatLine with chosen values and compare
 * the exact text, the returned length and the bytes beyond the given size.
 */
#include "base/system/proc_maps_iterator.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

struct MapsLine {
  uint64_t start;
  uint64_t end;
  std::string path;
};

// Takes the range apart at its dash, so "1000-2000" gives 0x1000 and 0x2000. Anonymous mappings
// have no sixth field, which leaves path empty.
std::vector<MapsLine> ReadProcSelfMaps() {
  std::vector<MapsLine> lines;
  std::ifstream in("/proc/self/maps");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, path;
    fields >> range >> perms >> offset >> dev >> inode >> path;
    const size_t dash = range.find('-');
    lines.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                     std::stoull(range.substr(dash + 1), nullptr, 16), path});
  }
  return lines;
}

// Its address is known to lie in the executable's code, so exactly that image must be reported for
// it.
int AFunctionOfThisProgram() { return 42; }

TEST(ProcMapsIteratorTest, SegmentsLieInsideTheKernelsMappings) {
  const std::vector<MapsLine> maps = ReadProcSelfMaps();
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto code = reinterpret_cast<uint64_t>(&AFunctionOfThisProgram);
  ProcMapsIterator it(0);
  EXPECT_TRUE(it.Valid());
  uint64_t start, end, offset;
  int64_t inode;
  char *flags, *filename;
  int dev;
  int segments = 0;
  bool found_own_code = false;
  std::string last_name;
  while (it.NextExt(&start, &end, &flags, &offset, &inode, &filename, &dev)) {
    ++segments;
    EXPECT_STREQ(flags, "r-xp");
    EXPECT_EQ(inode, 0);
    EXPECT_EQ(dev, 0);
    EXPECT_LE(start, end);
    if (code >= start && code < end) {
      found_own_code = true;
      EXPECT_EQ(filename, exe);
    }
    // Every page of a file-backed segment is mapped from that file.
    const std::string name = filename;
    // Only names that are absolute paths can be compared with files; empty segments overlap
    // nothing and are skipped as well.
    if (!name.empty() && name[0] == '/' && end > start) {
      bool mapped = false;
      for (const MapsLine& line : maps) {
        // Two half-open ranges overlap when each starts before the other ends. A mapping without a
        // path is compared as "/", which is not the image's file.
        if (start < line.end && end > line.start &&
            std::filesystem::equivalent(line.path.empty() ? "/" : line.path, name)) {
          mapped = true;
        }
      }
      EXPECT_TRUE(mapped) << name << " " << std::hex << start;
    }
    last_name = name;
  }
  EXPECT_GT(segments, 2);
  EXPECT_TRUE(found_own_code);
  // The executable is loaded first, so it is reported last.
  EXPECT_EQ(last_name, exe);
  EXPECT_FALSE(it.Next(&start, &end, &flags, &offset, &inode, &filename));
  EXPECT_FALSE(it.Next(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(ProcMapsIteratorTest, CallersBufferIsUsedAndKept) {
  ProcMapsIterator::Buffer buffer;
  {
    ProcMapsIterator it(0, &buffer);
    char* filename = nullptr;
    ASSERT_TRUE(it.Next(nullptr, nullptr, nullptr, nullptr, nullptr, &filename));
    // The reported name must point into the lent buffer, which shows that the iterator did not
    // allocate its own.
    EXPECT_GE(filename, buffer.buf_);
    EXPECT_LT(filename, buffer.buf_ + ProcMapsIterator::Buffer::kBufSize);
  }
  // Still ours to use after the iterator is gone.
  buffer.buf_[0] = 'x';
  ProcMapsIterator it(0);
  it.Init(0, &buffer);
  int count = 0;
  while (it.Next(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) ++count;
  // Restarting with a null buffer must still walk every image, so both counts agree.
  it.Init(0, nullptr);
  int again = 0;
  while (it.Next(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) ++again;
  EXPECT_EQ(count, again);
}

TEST(ProcMapsIteratorTest, FormatsLines) {
  struct Case {
    const char* flags;
    const char* perms;
  };
  // Each letter counts only at its own position: "xwr" keeps just the w. A missing fourth letter
  // gives p, while any other fourth letter gives a dash, and a fifth is ignored.
  const Case cases[] = {{"r-xp", "r-xp"}, {"rw", "rw-p"}, {"r-xs", "r-x-"}, {nullptr, "---p"},
                        {"", "---p"},     {"xwr", "-w-p"}, {"rwxpq", "rwxp"}};
  char line[256];
  for (const Case& c : cases) {
    const int n =
        ProcMapsIterator::FormatLine(line, sizeof(line), 0x1000, 0x2000, c.flags, 0x10, 77,
                                     "/lib/x.so", 0x0803);
    // Device 0x0803 prints as major 08 and minor 03, and the inode is padded on the right before
    // the path.
    const std::string expected = std::string("00001000-00002000 ") + c.perms +
                                 " 00000010 08:03 77          /lib/x.so\n";
    EXPECT_EQ(std::string(line, static_cast<size_t>(n)), expected) << c.perms;
  }
}

TEST(ProcMapsIteratorTest, FormatLineNeverOverflows) {
  const std::string long_path(5000, 'p');
  char line[64];
  // This byte lies just past the 63 bytes offered to FormatLine, so a changed value would reveal
  // an overrun.
  line[63] = 'z';
  EXPECT_EQ(ProcMapsIterator::FormatLine(line, 63, 0, 1, "r", 0, 0, long_path.c_str(), 0), 0);
  EXPECT_EQ(line[63], 'z');
  const int wide = ProcMapsIterator::FormatLine(line, sizeof(line), ~uint64_t{0}, ~uint64_t{0},
                                                "rwxp", ~uint64_t{0}, -1, "", 0);
  EXPECT_EQ(wide, 0);  // three full-width 64-bit numbers do not fit in 64 bytes
  char wide_line[128];
  const int fits = ProcMapsIterator::FormatLine(wide_line, sizeof(wide_line), ~uint64_t{0},
                                                ~uint64_t{0}, "rwxp", 0, -1, "", 0);
  EXPECT_EQ(std::string(wide_line, static_cast<size_t>(fits)),
            "ffffffffffffffff-ffffffffffffffff rwxp 00000000 00:00 -1          \n");
  EXPECT_EQ(ProcMapsIterator::FormatLine(line, 0, 0, 1, "r", 0, 0, "", 0), 0);
  EXPECT_EQ(ProcMapsIterator::FormatLine(nullptr, 10, 0, 1, "r", 0, 0, "", 0), 0);
}

}  // namespace
