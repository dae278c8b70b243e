/*
 * Puts one failure log through valid, repeated and out-of-range records, checks its totals and
 * both summary wordings, then prepares it again.
 */
#include "passes/read_failures.h"

#include <gtest/gtest.h>

namespace vomex {
namespace {

// A frame lost in both passes counts once; the summary names the count, the
// lowest frame and its reason.
TEST(ReadFailures, CountsEachFrameOnceAndNamesTheFirst) {
    ReadFailures failures;
    // Start and length: frames 100 to 149 count, so 99 and 150 each miss by one.
    failures.prepare(100, 50);
    EXPECT_EQ(read_failure_summary(failures, false), "");
    failures.record(130, "frame 130: no FRAME header");
    // Recorded after 130 but lower, so it becomes the first frame.
    failures.record(112, "frame 112: input ends inside it");
    failures.record(130, "again in pass 2");
    failures.record(99, "outside the range");
    failures.record(150, "outside the range");
    EXPECT_EQ(failures.count(), 2);
    EXPECT_EQ(failures.first_frame(), 112);
    // The recorded reason appears without its "frame 112: " prefix.
    EXPECT_EQ(read_failure_summary(failures, false),
              "ERROR, 2 frames of the input could not be read, the first is frame 112 (input "
              "ends inside it): the stream holds other pictures in their place");
    EXPECT_EQ(read_failure_summary(failures, true),
              "ERROR, the input is damaged at frame 112 (input ends inside it): the stream ends "
              "with the frame before it");
    // Preparing again drops the old failures; -1 stands for none because 0 is a valid frame here.
    failures.prepare(0, 10);
    EXPECT_EQ(failures.count(), 0);
    EXPECT_EQ(failures.first_frame(), -1);
}

}  // namespace
}  // namespace vomex
