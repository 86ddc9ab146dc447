/*
 * Checks the readers of PDF dates ("D:2024...") and of XMP dates ("2024-...") against each other.
 * The instant functions reduce a text to one number, so that dates written in different zones can
 * be compared; the fields functions keep the parts and the zone as written. A refused text gives
 * an empty optional.
 */
#include <gtest/gtest.h>

#include "verify/date_forms.h"

namespace pravel {
namespace {

struct DatePair {
    const char* pdf;
    const char* xmp;
    bool same_instant;
};

// The Info dictionary's dates against the XMP's: the same instant in other zones and forms.
TEST(DateFormsTest, PdfAndXmpDatesCompareAsInstants) {
    // 03:04:05 at +01'00' is 02:04:05 UTC, and at -05'30' it is 08:34:05 UTC. Missing parts count
    // as the first day at midnight and a missing zone as UTC, so "D:202402" equals
    // "2024-02-01T00:00Z"; a fraction of a second is dropped.
    const DatePair pairs[] = {
        {"D:20240102030405+01'00'", "2024-01-02T02:04:05Z", true},
        {"D:20240102030405+01'00", "2024-01-02T03:04:05+01:00", true},
        {"D:20240102030405-05'30'", "2024-01-02T08:34:05Z", true},
        {"D:20240102030405Z'", "2024-01-02T03:04:05Z", true},
        {"D:20240102030405Z00'00'", "2024-01-02T03:04:05+00:00", true},
        {"D:20240102030405", "2024-01-02T03:04:05", true},
        {"D:20240102030405Z", "2024-01-02T03:04:05.75Z", true},
        {"D:2024", "2024", true},
        {"D:202402", "2024-02-01T00:00Z", true},
        {"D:20240229", "2024-02-29", true},
        {"D:20240102030405+01'00'", "2024-01-02T03:04:05+02:00", false},
        {"D:20240102030405Z", "2024-01-02T03:04:06Z", false},
    };
    for (const DatePair& pair : pairs) {
        const std::optional<long long> pdf = pdf_date_instant(pair.pdf);
        const std::optional<long long> xmp = xmp_date_instant(pair.xmp);
        // Both texts must be readable even where the instants differ, or a refused date could pass
        // for a different one.
        ASSERT_TRUE(pdf && xmp) << pair.pdf << " " << pair.xmp;
        EXPECT_EQ(*pdf == *xmp, pair.same_instant) << pair.pdf << " " << pair.xmp;
    }
    // Pins the zero point: the pairs above would still agree if both readers were off by the same
    // amount.
    EXPECT_EQ(xmp_date_instant("1970-01-01T00:00:00Z"), 0);
}

// The fields as written, for the metadata writer: both forms of one moment give the same
// fields, and a date that names no zone keeps none (it is written back without one).
TEST(DateFormsTest, OneReaderGivesTheFieldsOfBothForms) {
    const std::optional<DateFields> pdf = pdf_date_fields("D:20240501102030+02'00'");
    const std::optional<DateFields> xmp = xmp_date_fields("2024-05-01T10:20:30+02:00");
    ASSERT_TRUE(pdf && xmp);
    for (const DateFields* f : {&*pdf, &*xmp}) {
        EXPECT_EQ(f->year, 2024);
        EXPECT_EQ(f->month, 5);
        EXPECT_EQ(f->day, 1);
        EXPECT_EQ(f->hour, 10);
        EXPECT_EQ(f->minute, 20);
        EXPECT_EQ(f->second, 30);
        // The zone is in minutes, 2 * 60, and the hour above stays 10 instead of being moved to
        // UTC.
        EXPECT_EQ(f->zone_minutes, 120);
    }
    EXPECT_EQ(pdf_date_fields("D:20240501")->zone_minutes, std::nullopt);
    EXPECT_EQ(xmp_date_fields("2024-05-01T10:20")->zone_minutes, std::nullopt);
    EXPECT_EQ(pdf_date_fields("D:20240501102030Z'")->zone_minutes, 0);
    EXPECT_EQ(xmp_date_fields("2024-05-01T10:20:30Z")->zone_minutes, 0);
    // The sign covers the minutes too: -(5 * 60 + 30).
    EXPECT_EQ(xmp_date_fields("2024-05-01T10:20:30-05:30")->zone_minutes, -330);
    EXPECT_EQ(xmp_date_fields("2024-02-30T25:00"), std::nullopt);
}

TEST(DateFormsTest, TextsThatAreNoDates) {
    // Z may be followed by a zero offset, as in a pair above, but not by 01'00'.
    for (const char* text : {"20240102", "D:24", "D:20240", "D:20241302", "D:20240102030405+1",
                             "D:20240102030405Z01'00'", "D:20240102x"}) {
        EXPECT_EQ(pdf_date_instant(text), std::nullopt) << text;
    }
    // An hour needs its minutes, and a decimal point needs digits after it.
    for (const char* text : {"D:2024", "2024-1-02", "2024-01-02T03", "2024-01-02T03:04:05Z+01:00",
                             "2024-01-02T03:04:05.Z", "2024-01-02 03:04", "2024-13"}) {
        EXPECT_EQ(xmp_date_instant(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace pravel
