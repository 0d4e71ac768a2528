// The record file: the writer's exact bytes, and the reader's rules as a
// table of small files, each read both from memory and from disk.

#include "analysis/record_file.h"
#include "records/record_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using analysis::Reader;
using analysis::Series;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;
using Values = std::vector<int>;

// The n-th value of the fixtures' series: distinct, of mixed widths and signs.
int value(int n) { return n % 7 == 0 ? -n : 700 + 3 * n; }
// Each list starts the same way whatever its length, so first(99) is first(100) without its last
// value, and a case can name the part of a record that was read. first(8) ends in 721 would be
// wrong: it gives 703, 706, 709, 712, 715, 718, -7, 724, the multiple of 7 being the negative one.
Values first(int count) {
  Values v;
  for (int n = 1; n <= count; ++n) v.push_back(value(n));
  return v;
}
// The separator follows the last value too: joined({5, 6}, " ") is "5 6 ". Cases that need bytes
// ending in a digit have to cut it off.
std::string joined(const Values& v, const std::string& after_each) {
  std::string s;
  for (int x : v) s += std::to_string(x) + after_each;
  return s;
}
// The series that a reading gives: the values read, then the last of them
// (or the reader's start value) repeated up to entry 100.
Values repeated_after(Values v, int start_j = 0) {
  // Taken before the padding starts. With no values the padding is the value a reader starts from,
  // so an empty list gives 100 zeros unless start_j says otherwise.
  const int last = v.empty() ? start_j : v.back();
  while (v.size() < 100) v.push_back(last);
  v.resize(100);
  return v;
}
// Widens the 16-bit entries to int, the type the expected lists are written in, so that the two
// compare as equal vectors.
Values entries(const Series& s) { return Values(s.intervals_ms.begin(), s.intervals_ms.end()); }

// One row of the table: a label for the failure trace, the raw bytes, and the 100 entries they
// must give. The piecewise test adds rows with an empty want, because it compares against a
// reading of the whole bytes instead.
struct ReadCase {
  const char* what;
  std::string bytes;
  Values want;
};

std::vector<ReadCase> read_cases() {
  const Values all = first(100);
  // The letters take the place of the 50th number and good numbers follow from the 51st on. A
  // reader that skipped the word and went on would therefore show: the want is 49 values and then
  // -49, the 49th, to the end.
  Values with_abc = first(49);
  std::string abc =
      joined(with_abc, " \r\n") + "abc \r\n" + joined(Values(all.begin() + 50, all.end()), " \r\n");
  Values plus_first = all;
  plus_first[0] = 812;
  // The separator changes with n % 3, so the text begins "703", two blanks, "706", CR LF, blank,
  // VT, FF, "709", two LFs and a tab. The values are those of the plain layout, which shows that
  // lines carry no meaning to the reader.
  std::string mixed_layout;
  for (int n = 1; n <= 100; ++n) {
    mixed_layout += std::to_string(value(n));
    mixed_layout += n % 3 == 0 ? "\n\n\t" : (n % 3 == 1 ? "  " : "\r\n \v\f");
  }
  // Ten to the 1000th is a multiple of 65536, so a thousand nines leave 65535, which is -1 in 16
  // bits. The next text, ten to the 999th, leaves 0. A conversion that stopped at the largest
  // value would give neither.
  std::string long_nines(1000, '9');
  std::string ten_to_999 = "1" + std::string(999, '0');
  // Values outside 16 bits wrap: 70000 - 65536 is 4464, 100000 - 131072 is -31072, and -32769 +
  // 65536 is 32767. Some literals are split after a \x escape because the escape would otherwise
  // swallow the digits that follow it as further hex digits.
  return {
      {"as the writer writes it", joined(all, " \r\n"), all},
      {"one line, single spaces", joined(all, " "), all},
      {"LF line ends without the space", joined(all, "\n"), all},
      {"several per line, blank lines, tabs, VT, FF", mixed_layout, all},
      {"no white space after the last number",
       joined(all, " \r\n").substr(0, joined(all, " \r\n").size() - 3), all},
      {"120 numbers: the last 20 unread", joined(first(120), " \r\n"), all},
      {"99 numbers", joined(first(99), " \r\n"), repeated_after(first(99))},
      {"abc as the 50th", abc, repeated_after(first(49))},
      {"starts with a letter", "x812 \r\n790 \r\n", repeated_after({})},
      {"empty file", "", repeated_after({})},
      {"only white space", " \r\n\r\n\t ", repeated_after({})},
      {"+812 first", "+812 \r\n" + joined(Values(all.begin() + 1, all.end()), " \r\n"), plus_first},
      {"0812 first: leading zero is still decimal", "0812 " + joined(Values(all.begin() + 1, all.end()), " "),
       plus_first},
      {"byte 26 after the 60th", joined(first(60), " \r\n") + "\x1a" + joined(first(100), " \r\n"),
       repeated_after(first(60))},
      {"byte 26 inside a number ends it",
       "81\x1a"
       "2 5 ",
       repeated_after({81})},
      {"carriage returns are dropped even inside a number", "8\r1\r2\r\r\n7\r\r9\r0",
       repeated_after({812, 790})},
      {"a number followed by a point", "812.5 790 ", repeated_after({812})},
      {"a number followed by letters", "12abc 790", repeated_after({12})},
      {"-0 and -5", "-0 -5 3", repeated_after({0, -5, 3})},
      {"16-bit extremes", "32767 -32768", repeated_after({32767, -32768})},
      {"outside 16 bits: modulo 65536", "32768 65536 70000 -32769 100000 -65537",
       repeated_after({-32768, 0, 4464, 32767, -31072, -1})},
      {"1000 nines", long_nines + " 5", repeated_after({-1, 5})},
      {"ten to the 999th", ten_to_999 + " 5", repeated_after({0, 5})},
      {"a lone minus first", "-\r\n5 6 7", repeated_after({})},
      {"a sign before white space stops reading for good", "812 - 790 ", repeated_after({812})},
      {"a sign before a letter", "812 -x 790 ", repeated_after({812})},
      {"two signs", "812 +-5 790 ", repeated_after({812})},
      {"a sign at the end of the data", "812 790 -", repeated_after({812, 790})},
      {"bytes above 127 are not white space",
       "812 \xa0"
       "790",
       repeated_after({812})},
  };
}

TEST(RecordReader, ReadsByTheFixedRules) {
  TempFolder dir;
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.what);
    // Checks the table itself first: a want of another length would be a mistake in the row, not
    // in the reader.
    ASSERT_EQ(c.want.size(), 100u);
    Series from_bytes;
    // A new reader for each reading, since j outlives a call. One shared with the row before would
    // pad "starts with a letter" with -49 from the abc row instead of 0.
    Reader r1;
    analysis::read_record_bytes(c.bytes, from_bytes, r1);
    EXPECT_EQ(entries(from_bytes), c.want);
    // The padding repeats the last value read, so the last wanted entry is also the wanted j. With
    // 120 numbers that is the 100th, 1000, and not the 120th, 1060.
    EXPECT_EQ(r1.j, c.want.back()) << "the reader keeps the last value it read";

    const std::string path = dir / "Vexa1.dat";
    write_file(path, c.bytes);
    Series from_file;
    Reader r2;
    const auto result = records::read_record(path, from_file, r2);
    // Success is expected of the whole table: an empty file, or text that stops the reading, is
    // still a record that was read. Failure is kept for a file that cannot be read at all.
    EXPECT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(entries(from_file), c.want);
  }
}

// Bytes handed over in pieces of a fixed size, counting the pieces asked for.
class SlicedPieces : public analysis::RecordPieces {
 public:
  // Holds a view of the bytes, not a copy, so they must outlive this object. The size must be
  // above 0, or next() would give empty pieces without moving on.
  SlicedPieces(std::string_view bytes, size_t size) : rest_(bytes), size_(size) {}
  // substr shortens the last piece to what is left: 7 bytes in pieces of 3 come as 3, 3 and 1, and
  // after that as empty views. The prefix removed is the length of the piece, not size_, because
  // removing more than is left is undefined.
  std::string_view next() override {
    ++asked;
    const std::string_view piece = rest_.substr(0, size_);
    rest_.remove_prefix(piece.size());
    return piece;
  }
  // Counts calls, including one that finds nothing left.
  int asked = 0;

 private:
  std::string_view rest_;
  size_t size_;
};

TEST(RecordReader, PiecesOfAnySizeReadAsTheWholeBytes) {
  // The cases, and what the rules' account needs: byte 26 and text after
  // more than 100 numbers, carriage returns where a piece ends.
  std::vector<ReadCase> cases = read_cases();
  cases.push_back({"byte 26 after 120", joined(first(120), " \r\n") + "\x1a" + "7 8", {}});
  cases.push_back({"text after 120", joined(first(120), " \r\n") + "x 7", {}});
  // Once the carriage returns are dropped, a whole piece of these bytes holds nothing, yet more
  // bytes follow. That must not pass for the end of the data.
  cases.push_back({"carriage returns only", std::string(70, '\r'), {}});
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Series whole;
    Reader rw;
    analysis::RecordFacts fw;
    // The reference for this row: one reading of the whole bytes, with its facts, against which
    // the sliced readings are held.
    analysis::read_record_bytes(c.bytes, whole, rw, &fw);
    // Size 1 puts a boundary between any two bytes, inside numbers and between CR and LF; 4096
    // takes each of these rows in one piece. The sizes between move the boundaries about.
    for (const size_t size : {1, 2, 3, 5, 7, 64, 4096}) {
      SCOPED_TRACE(size);
      // Asking for the facts must not change what is read, so the entries and j are compared both
      // with and without them.
      for (const bool with_facts : {false, true}) {
        SlicedPieces pieces(c.bytes, size);
        Series sliced;
        Reader rs;
        analysis::RecordFacts fs;
        analysis::read_record_pieces(pieces, sliced, rs, with_facts ? &fs : nullptr);
        EXPECT_EQ(entries(sliced), entries(whole));
        EXPECT_EQ(rs.j, rw.j);
        // Without the pointer nothing was filled in, so there are no facts to compare.
        if (!with_facts) continue;
        EXPECT_EQ(fs.numbers, fw.numbers);
        EXPECT_EQ(fs.stop, fw.stop);
        EXPECT_EQ(fs.stop_offset, fw.stop_offset);
        EXPECT_EQ(fs.wrapped, fw.wrapped);
      }
    }
  }
}

TEST(RecordReader, NoPieceIsAskedForAfterByte26) {
  for (const bool with_facts : {false, true}) {
    // With pieces of 4 the first one is "5 6" and byte 26 as its very last byte. The numbers
    // behind it would fill further entries if the reader went on.
    SlicedPieces pieces(
        "5 6\x1a"
        "7 8 9 10",
        4);
    Series s;
    Reader r;
    analysis::RecordFacts facts;
    analysis::read_record_pieces(pieces, s, r, with_facts ? &facts : nullptr);
    // One call, even though byte 26 ended the piece exactly and more bytes were there to be had.
    EXPECT_EQ(pieces.asked, 1);
    EXPECT_EQ(entries(s), repeated_after({5, 6}));
    if (with_facts) {
      EXPECT_EQ(facts.stop, analysis::RecordFacts::Stop::ctrl_z);
      // Offsets count from 0: the 5 is at 0, the blank at 1, the 6 at 2 and byte 26 at 3.
      EXPECT_EQ(facts.stop_offset, 3);
    }
  }
}

TEST(RecordReader, AFailedFirstReadLeavesTheReadersEarlierValue) {
  // The reader's temporary is never reset: a file without numbers repeats
  // whatever it held, here from an earlier record.
  Reader reader;
  Series s;
  // Leaves 42 in the reader's j. The next call gets the same reader and no number, so it fills the
  // 100 entries from there.
  analysis::read_record_bytes("42 ", s, reader);
  analysis::read_record_bytes("", s, reader);
  EXPECT_EQ(entries(s), Values(100, 42));
}

TEST(RecordReader, EveryEntryIsWrittenWhateverTheSeriesHeld) {
  Series s;
  // A mark that is in neither the input nor the wanted result, so an entry the reader passed over
  // would show as -7.
  s.intervals_ms.fill(-7);
  Reader reader;
  analysis::read_record_bytes("5 6", s, reader);
  EXPECT_EQ(entries(s), repeated_after({5, 6}));
}

TEST(RecordWriter, WritesDigitsSpaceCrLfPerEntry) {
  Series s;
  s.intervals_ms[0] = 812;
  s.intervals_ms[1] = 790;
  s.intervals_ms[2] = -5;
  s.intervals_ms[3] = -32768;
  s.intervals_ms[4] = 32767;
  const std::string bytes = analysis::record_bytes(s);
  // The six lines are 6, 6, 5, 9, 8 and 4 bytes long, 38 together. The sixth is the first entry
  // the test did not set, which a new Series holds as 0.
  EXPECT_EQ(bytes.substr(0, 38), "812 \r\n790 \r\n-5 \r\n-32768 \r\n32767 \r\n0 \r\n");
  // The five entries set above take 34 bytes, and the 95 zeros take 4 each: 414.
  EXPECT_EQ(bytes.size(), 34 + 95 * 4u);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "0 \r\n") << "the last line keeps its space and CR LF";
  Series ones;
  ones.intervals_ms.fill(1);
  // The shortest record: one digit and three bytes of line end, a hundred times. The longest,
  // below, has six characters in -32768 and so 9 bytes a line.
  EXPECT_EQ(analysis::record_bytes(ones).size(), 400u);
  Series widest;
  widest.intervals_ms.fill(-32768);
  EXPECT_EQ(analysis::record_bytes(widest).size(), 900u);
}

TEST(RecordWriter, FileHoldsExactlyTheRecordBytesAndReadsBack) {
  TempFolder dir;
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> any(-32768, 32767);
  Series s;
  for (int16_t& interval_ms : s.intervals_ms) interval_ms = static_cast<int16_t>(any(rng));
  const std::string path = dir / "Vexa3.dat";
  // At 2000 bytes the old file is longer than the longest record, 900, so a tail left behind would
  // spoil the comparison.
  write_file(path, std::string(2000, 'x'));  // replaced, not overwritten in place
  const auto w = records::write_record(s, path);
  ASSERT_TRUE(w.ok()) << w.error().error.text;
  EXPECT_EQ(read_file(path), analysis::record_bytes(s));

  Series back;
  Reader reader;
  ASSERT_TRUE(records::read_record(path, back, reader).ok());
  EXPECT_EQ(back.intervals_ms, s.intervals_ms);
}

TEST(RecordWriter, ExclusiveWriteRefusesAnExistingEntry) {
  TempFolder dir;
  const std::string path = dir / "Vexa1.dat";
  write_file(path, "keep me");
  Series s;
  s.intervals_ms.fill(800);
  const auto w = records::write_record(s, path, records::WriteMode::exclusive);
  ASSERT_FALSE(w.ok());
  EXPECT_TRUE(w.error().name_taken);
  EXPECT_FALSE(w.error().error.text.empty());
  // The refusal must come before the old file is touched: truncating it first would already have
  // lost these bytes.
  EXPECT_EQ(read_file(path), "keep me");

  // A dangling symbolic link is an existing entry too: nothing is created
  // where it points.
  const std::string link = dir / "Vexa2.dat";
  fs::create_symlink(dir / "elsewhere", link);
  const auto at_link = records::write_record(s, link, records::WriteMode::exclusive);
  // The test for failure stands first because error() has a meaning only when the write did not
  // succeed.
  EXPECT_TRUE(!at_link.ok() && at_link.error().name_taken);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));

  const std::string fresh = dir / "Vexa3.dat";
  ASSERT_TRUE(records::write_record(s, fresh, records::WriteMode::exclusive).ok());
  EXPECT_EQ(read_file(fresh), analysis::record_bytes(s));
}

TEST(RecordWriter, ReportsAFolderThatDoesNotExist) {
  TempFolder dir;
  Series s;
  const auto w = records::write_record(s, dir / "missing/Vexa1.dat", records::WriteMode::exclusive);
  ASSERT_FALSE(w.ok());
  // A failure of another kind must not read as a taken name, or a caller could not tell an
  // occupied path from a folder that is missing.
  EXPECT_FALSE(w.error().name_taken);
  EXPECT_NE(w.error().error.text.find("No such file"), std::string::npos) << w.error().error.text;
}

TEST(RecordWriter, RemovesAFileThatCouldNotBeWrittenWhole) {
  // A file size limit makes the write stop part way, as a full disk would.
  TempFolder dir;
  Series s;
  // A hundred lines of 6 bytes make 600, well over the limit of 100 set below, so the write can
  // begin but not finish.
  s.intervals_ms.fill(812);
  const std::string path = dir / "Vexa1.dat";
  auto limit = std::make_unique<testing_support::FileSizeLimit>(100);
  ASSERT_TRUE(limit->set());
  const auto exclusive = records::write_record(s, path, records::WriteMode::exclusive);
  // Looked at before the second write, which uses the same path and would blur what the first one
  // left there.
  const bool left_behind = fs::exists(path);
  const auto replace = records::write_record(s, path, records::WriteMode::replace);
  const bool left_behind_replace = fs::exists(path);
  // The limit is lifted before the first check, so the assertions and what they print do not run
  // under it. The outcomes were stored above for that reason.
  limit.reset();

  ASSERT_FALSE(exclusive.ok());
  EXPECT_FALSE(exclusive.error().name_taken);
  EXPECT_FALSE(exclusive.error().error.text.empty());
  EXPECT_FALSE(left_behind) << "no partial record may stay";
  EXPECT_FALSE(replace.ok());
  EXPECT_FALSE(left_behind_replace);
}

TEST(RecordWriter, AFailedWriteToADeviceLeavesTheDevice) {
  // A device node of the test's own, of the kind of /dev/full (every write
  // fails with ENOSPC): the machine's devices are shared, and a test that
  // went wrong must not take one away from everyone. Making a node needs
  // the right to; without it the test is skipped.
  TempFolder dir;
  const std::string full = dir / "full";
  if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  Series s;
  // The default mode, which writes to an entry that exists. Removing the path after a failure is
  // right for a partial record, as in the test above, but here it would delete the node.
  const auto w = records::write_record(s, full);
  ASSERT_FALSE(w.ok());
  EXPECT_FALSE(w.error().error.text.empty());
  EXPECT_TRUE(fs::is_character_file(full));
}

TEST(RecordReader, CannotOpenIsToldApartFromAnEmptyFile) {
  TempFolder dir;
  Series s;
  // The 7 in the series and the 3 in the reader differ on purpose: the checks below can tell an
  // untouched series from one filled out of the reader.
  s.intervals_ms.fill(7);
  Reader reader;
  reader.j = 3;

  const auto missing = records::read_record(dir / "Vexa9.dat", s, reader);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text.find("No such file"), std::string::npos) << missing.error().text;
  EXPECT_EQ(s.intervals_ms[0], 7) << "the series stays as it was";

  // An empty name gives the folder itself, which exists but cannot be read as a record. Series and
  // reader must both come through unchanged.
  const auto folder = records::read_record(dir / "", s, reader);
  ASSERT_FALSE(folder.ok());
  EXPECT_FALSE(folder.error().text.empty());
  EXPECT_EQ(s.intervals_ms[0], 7);
  EXPECT_EQ(reader.j, 3);

  write_file(dir / "empty.dat", "");
  const auto empty = records::read_record(dir / "empty.dat", s, reader);
  EXPECT_TRUE(empty.ok());
  // The empty file counts as read, so the series is filled after all: the 3 the reader still holds
  // replaces the 7s.
  EXPECT_EQ(entries(s), Values(100, 3));
}

TEST(RecordName, IsStemNumberExtension) {
  const std::pair<int16_t, const char*> cases[] = {
      {1, "Vexa1.dat"},   {12, "Vexa12.dat"},       {0, "Vexa0.dat"},
      {-5, "Vexa-5.dat"}, {32767, "Vexa32767.dat"}, {-32768, "Vexa-32768.dat"},
  };
  for (const auto& [number, name] : cases) EXPECT_EQ(analysis::record_name(number), name);
  // The lowest number has the longest name, 14 characters, and 15 is the most that leaves room for
  // the terminating zero.
  EXPECT_LE(analysis::record_name(-32768).size(), 15u) << "fits a 16-character buffer";
}

}  // namespace
