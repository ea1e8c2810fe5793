// Trace files through the graph: the bytes it saves and what it makes of bytes it is given.
#include "GraphFixture.h"
#include "TraceFile.h"
#include "TraceGeometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace displays_test;

namespace {

// Builds a file with a valid header, the given note and tune bytes, and then extraBytes zero
// bytes, which make a long file without listing its records.
std::shared_ptr<NSData> traceBytes(const std::vector<int8_t>& records, size_t extraBytes = 0) {
  auto data = NSMutableData::dataWithBytes(kantorix::trace::kHeader, kantorix::trace::kHeaderSize);
  data->appendBytes(records.data(), records.size());
  data->increaseLengthBy(extraBytes);
  return data;
}

// What a refused file must leave alone.
struct Snapshot {
  int pitchIndex, width, allocWidth;
  NSSize frame;
  std::vector<int> pitches;
  std::vector<uint8_t> bytes;
  // Copies the contents rather than keeping pointers, so later changes to the graph cannot alter
  // the snapshot. Only the first pitchIndex positions are taken, as those are the columns in use.
  static Snapshot of(const KXAU_KantorixGraph& g) {
    Snapshot s{g.pitchIndex, g.width, g.allocWidth, g.frame().size, {}, {}};
    s.pitches.assign(g.pitches, g.pitches + g.pitchIndex);
    auto d = g.data();
    const auto* p = static_cast<const uint8_t*>(d->bytes());
    s.bytes.assign(p, p + d->length());
    return s;
  }
  // The defaulted comparison covers each member, so a field added here joins the check, provided
  // that of() fills it in.
  bool operator==(const Snapshot&) const = default;
};

}  // namespace

using TraceFileGraph = GraphFixture;

TEST_F(TraceFileGraph, AnEmptyTraceIsJustTheHeaderAndReadsBack) {
  auto bytes = graph->data();
  ASSERT_EQ(bytes->length(), 32u);
  // validBytes receives no length, so the assertion above has to establish the full header first.
  EXPECT_TRUE(KXAU_KantorixGraph::validBytes(bytes->bytes()));
  // Uses up any pending redraw, so that the one expected below can only come from setData.
  window->displayIfNeeded();
  EXPECT_TRUE(graph->setData(bytes));
  EXPECT_EQ(graph->pitchIndex, 0);
  EXPECT_TRUE(window->displayIfNeeded()) << "reading marks the view";
}

TEST_F(TraceFileGraph, SavedBytesReadBackIntoTheSameTrace) {
  graph->setTraceSpeed(1);
  const int notes[][2] = {{57, 0}, {57, 0}, {60, -50}, {71, 49}, {33, -7}};
  for (const auto& n : notes) graph->setNote(n[0], n[1], YES);
  auto saved = graph->data();
  // At speed 1 each note fills four columns, so five notes make 20 columns of two bytes each after
  // the 32-byte header.
  ASSERT_EQ(saved->length(), 32u + 2u * 20u);
  const auto* bytes = static_cast<const uint8_t*>(saved->bytes());
  // Column 8 is the first of the third note, {60, -50}; its record takes bytes 48 and 49, note
  // first and then tune as a signed byte.
  EXPECT_EQ(bytes[32 + 2 * 8], 60);
  EXPECT_EQ(static_cast<int8_t>(bytes[33 + 2 * 8]), -50);

  build(kVisibleWidth);
  ASSERT_TRUE(graph->setData(saved));
  EXPECT_EQ(graph->pitchIndex, 20);
  for (int i = 0; i < 20; ++i) {
    const auto& n = notes[i / 4];
    EXPECT_EQ(graph->pitches[i], kantorix::trace::pitchPosition(n[0], n[1])) << "column " << i;
  }
  // Saving again must reproduce the notes and tunes exactly. Positions alone could not give them
  // back, because the division that makes them drops remainders.
  EXPECT_TRUE(graph->data()->isEqualToData(saved));
}

TEST_F(TraceFileGraph, RecordsBecomePitchPositionsUnclamped) {
  struct Row {
    int8_t note;
    int8_t tune;
    int position;
  };
  // The positions fit note % 12 * 31 + (tune + 50) * 31 / 100 in integer arithmetic. For {57, 100}
  // that is 9 * 31 plus 4650 / 100, which truncates to 46; for {71, 50} it is 341 + 31 = 372.
  const Row rows[] = {
      {69, -50, 279},         {60, 0, 15},
      {71, 50, 372},          {60, -60, -3},  // -310 / 100 truncates to -3, not clamped to 0
      {-1, 0, -31 + 15},                      // the remainder keeps the note's sign
      {57, 100, 9 * 31 + 46},
  };
  std::vector<int8_t> records;
  for (const Row& row : rows) {
    records.push_back(row.note);
    records.push_back(row.tune);
  }
  ASSERT_TRUE(graph->setData(traceBytes(records)));
  ASSERT_EQ(graph->pitchIndex, static_cast<int>(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(graph->pitches[i], rows[i].position)
        << "record {" << int(rows[i].note) << ", " << int(rows[i].tune) << "}";
    // The records are kept as read, even where the position falls below 0 or the tune lies outside
    // -50 to 50.
    EXPECT_EQ(graph->data_[i].note, rows[i].note);
    EXPECT_EQ(graph->data_[i].tune, rows[i].tune);
  }
}

TEST_F(TraceFileGraph, ATrailingOddByteIsIgnored) {
  struct Row {
    size_t length;
    int columns;
  };
  for (const Row& row : {Row{33, 0}, Row{35, 1}}) {
    std::vector<uint8_t> bytes(kantorix::trace::kHeader, kantorix::trace::kHeader + 32);
    // The header stays intact and the added bytes are all 60. Of 33 bytes one is left over, making
    // no column; of 35 three are, making one column and a stray byte.
    bytes.resize(row.length, 60);
    EXPECT_TRUE(graph->setData(NSData::dataWithBytes(bytes.data(), bytes.size()))) << row.length << " bytes";
    EXPECT_EQ(graph->pitchIndex, row.columns) << row.length << " bytes";
  }
}

TEST_F(TraceFileGraph, RefusedFilesLeaveEverythingAsItWas) {
  graph->setTraceSpeed(2);
  for (int i = 0; i < 30; ++i) graph->setNote(50 + i % 7, i - 15, YES);
  // Clears the redraw that the notes asked for, so that in the loop below a true result could only
  // come from a refused file.
  window->displayIfNeeded();
  const Snapshot before = Snapshot::of(*graph);

  std::vector<uint8_t> good(kantorix::trace::kHeader, kantorix::trace::kHeader + 32);
  good.insert(good.end(), {57, 0, 57, 0});
  struct Row {
    const char* name;
    std::shared_ptr<NSData> data;
  };
  auto corrupt = [&](size_t at, uint8_t value) {
    // Works on a fresh copy each time, so each corrupt file differs from the good one in a single
    // byte.
    std::vector<uint8_t> bytes = good;
    bytes[at] = value;
    return NSData::dataWithBytes(bytes.data(), bytes.size());
  };
  // Each row has one reason to be refused. The last has a valid header and two bytes for each of
  // kMaxColumns + 1 columns, so only the column limit can reject it.
  const Row rows[] = {
      {"nil", nullptr},
      {"empty", NSData::data()},
      {"31 bytes", NSData::dataWithBytes(good.data(), 31)},
      {"wrong magic", corrupt(0, 'k')},
      {"reserved byte 4", corrupt(4, 1)},
      {"reserved byte 31", corrupt(31, 0x80)},
      {"more columns than the limit",
       traceBytes({}, 2 * (static_cast<size_t>(kantorix::trace::kMaxColumns) + 1))},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(graph->setData(row.data)) << row.name;
    EXPECT_TRUE(Snapshot::of(*graph) == before) << row.name << " changed the trace";
    EXPECT_FALSE(window->displayIfNeeded()) << row.name << " marked the view";
  }
  // The unaltered file is accepted, which shows that the corrupted rows failed because of their
  // changed byte and not the rest of their contents.
  EXPECT_TRUE(graph->setData(NSData::dataWithBytes(good.data(), good.size()))) << "the good file";
}

TEST_F(TraceFileGraph, MoreRecordsThanTheWidthWidenTheFrameExactly) {
  std::vector<int8_t> records;
  for (int i = 0; i < 450; ++i) {
    records.push_back(static_cast<int8_t>(48 + i % 12));
    records.push_back(0);
  }
  std::vector<double> framesSeen;
  // The probe must be in place before setData, since the frame changes during that call and the
  // callback inspects the graph at that moment.
  auto probe = NotificationProbe::watch(NSViewFrameDidChangeNotification->str(), graph);
  probe->onNotification = [&](const std::shared_ptr<NSNotification>&) {
    framesSeen.push_back(graph->frame().size.width);
    EXPECT_EQ(graph->pitchIndex, 0) << "the frame widens before the records are copied";
  };
  ASSERT_TRUE(graph->setData(traceBytes(records)));
  // A single entry shows that the frame went to its final width in one change, not in steps.
  EXPECT_EQ(framesSeen, std::vector<double>{450.0});
  EXPECT_EQ(graph->frame().size.width, 450);
  EXPECT_EQ(graph->frame().size.height, kHeight);
  EXPECT_EQ(graph->width, 450);
  // The allocation may be larger than the trace, so only the lower bound is fixed, while width and
  // frame must be exactly 450.
  EXPECT_GE(graph->allocWidth, 450);
  EXPECT_EQ(graph->pitchIndex, 450);
  EXPECT_EQ(visible().origin.x, 0) << "reading does not scroll";
  EXPECT_EQ(graph->pitches[449], kantorix::trace::pitchPosition(48 + 449 % 12, 0));
}

TEST_F(TraceFileGraph, AScrolledTraceOfAThousandColumnsSavesTwoThousandBytesOfRecords) {
  graph->setRefreshDisplay(2);
  graph->setTraceSpeed(2);
  // At speed 2 each note adds two columns, so 500 notes make 1000.
  for (int i = 0; i < 500; ++i) graph->setNote(57, 0, YES);
  ASSERT_EQ(graph->pitchIndex, 1000);
  // The saved records cover the whole trace at two bytes per column, not just the columns in view.
  EXPECT_EQ(graph->data()->length(), 32u + 2000u);
}
