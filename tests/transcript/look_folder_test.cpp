/*
 * Feeds a LookFolder timed events and compares the lines its callback receives. Repeated looks
 * with the same answer come out as one line with the first time, a count and the last time; the
 * other events here come out as they went in. An open fold is held back until something ends it,
 * so the tests call Flush before they check the last lines.
 */
#include "transcript/look_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcript/transcript_text.h"

namespace transcript {
namespace {

// The number and the status word must give the same answer: 0x0010 is the CTS bit.
Event Look(std::int64_t micros, std::int64_t cts) {
  Event event = FieldsEvent(micros, EventKind::ModemQuery, {{"status", cts ? "0x0010" : "0x0000"}});
  event.number = cts;
  return event;
}

// The callback captures this, so a Folding must stay where it was built. Declaring lines first
// makes it outlive folder.
struct Folding {
  std::vector<std::string> lines;
  LookFolder folder{[this](const Event& event) { lines.push_back(FormatEvent(event)); }};
};

TEST(LookFolder, ANewAnswerOrAnyOtherEventEndsTheFolds) {
  Folding folding;
  for (std::int64_t micros = 100; micros <= 500; micros += 100) folding.folder.Add(Look(micros, 0));
  // Its time lies inside the open fold of 100 to 500, yet its line follows the fold's, which
  // carries the earlier time 100.
  folding.folder.Add(TextEvent(250, EventKind::Console, "*"));
  folding.folder.Add(NumberEvent(510, EventKind::CtsReportsQuery, 0));
  folding.folder.Add(Look(600, 1));  // CTS came
  folding.folder.Add(Look(700, 1));
  folding.folder.Add(BytesEvent(705, EventKind::Tx, {0x7F}));
  folding.folder.Add(TextEvent(710, EventKind::Console, "Connected"));  // no looks fold: as it is
  folding.folder.Add(TextEvent(720, EventKind::Console, "Connected"));
  folding.folder.Add(NumberEvent(800, EventKind::CountQuery, 0));
  folding.folder.Add(TextEvent(810, EventKind::Console, "*"));
  folding.folder.Add(TextEvent(820, EventKind::Console, "."));  // another text ends them
  folding.folder.Add(NumberEvent(900, EventKind::CountQuery, 0));
  folding.folder.Flush();
  EXPECT_EQ(folding.lines, (std::vector<std::string>{
                               "100 cts? 0 status=0x0000 times=5 last=500",
                               "250 console \"*\"",
                               "510 cts-reports? 0",
                               "600 cts? 1 status=0x0010 times=2 last=700",
                               "705 tx 7F",
                               "710 console \"Connected\"",
                               "720 console \"Connected\"",
                               "800 count? 0",
                               "810 console \"*\"",
                               "820 console \".\"",
                               "900 count? 0",
                           }));
}

TEST(LookFolder, AFoldIsWrittenWhenItHasRunItsSpan) {
  Folding folding;
  EXPECT_FALSE(folding.folder.Add(Look(0, 0)));
  EXPECT_FALSE(folding.folder.Add(Look(FOLD_SPAN_MICROS - 1, 0)));
  // This look is a full span after the first, so the fold of two goes out, Add returns true, and
  // the look itself opens the next fold.
  EXPECT_TRUE(folding.folder.Add(Look(FOLD_SPAN_MICROS, 0)));
  EXPECT_EQ(folding.lines,
            std::vector<std::string>{"0 cts? 0 status=0x0000 times=2 last=599999999"});
  folding.folder.Flush();
  EXPECT_EQ(folding.lines.back(), "600000000 cts? 0 status=0x0000");
}

}  // namespace
}  // namespace transcript
