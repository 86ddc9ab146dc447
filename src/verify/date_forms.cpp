/*
 * Parses PDF and XMP date strings into calendar fields, and turns those fields into seconds since
 * 1970-01-01 UTC so that dates written in either form can be compared. A cursor consumes the text
 * from left to right, and the zone and time readers carry on from wherever the previous reader
 * stopped. Both parsers demand that the whole text is used up, then pass the fields through one
 * shared range check. A failure at any stage comes out as nullopt, which the instant functions
 * pass on.
 */
#include "verify/date_forms.h"

namespace pravel {

namespace {

// Reads a date's fields from left to right.
class Cursor {
  public:
    // Only a view is kept, so the text must outlive the cursor.
    explicit Cursor(std::string_view text) : m_text(text) {}

    // Exactly `count` digits, as a number.
    bool digits(int count, int& value) {
        // The position moves only on success, so a caller can try something else at the same
        // place; `value` may already be overwritten on failure.
        if (m_at + count > m_text.size()) return false;
        value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = m_text[m_at + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        m_at += count;
        return true;
    }
    bool take(char wanted) {
        if (m_at >= m_text.size() || m_text[m_at] != wanted) return false;
        ++m_at;
        return true;
    }
    [[nodiscard]] bool next_is_digit() const {
        return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9';
    }
    [[nodiscard]] bool done() const { return m_at == m_text.size(); }
    void skip_spaces() {
        while (m_at < m_text.size() && m_text[m_at] == ' ') ++m_at;
    }

  private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

using Fields = DateFields;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long days_from_civil(long long year, unsigned month, unsigned day) {
    // January and February count as months of the previous year, which puts the leap day at the
    // end of the counted year. For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and
    // doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::optional<Fields> checked(const Fields& f) {
    // Only upper limits are needed for the time, as the fields come from unsigned digits. Second
    // 60 admits a leap second.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 ||
        f.second > 60) {
        return std::nullopt;
    }
    return f;
}

// A date without a zone is taken as UTC.
std::optional<long long> instant_of(const std::optional<Fields>& fields) {
    if (!fields) return std::nullopt;
    const Fields& f = *fields;
    // The offset is subtracted because local time runs ahead of UTC in positive zones: 12:00 at
    // +120 minutes is 10:00 UTC.
    return days_from_civil(f.year, f.month, f.day) * 86400LL + f.hour * 3600LL + f.minute * 60LL +
           f.second - f.zone_minutes.value_or(0) * 60LL;
}

// A PDF date's zone: Z (with the office's apostrophe or a 00'00' after it), or +HH'mm'.
bool read_pdf_zone(Cursor& in, Fields& f) {
    int hours = 0;
    int minutes = 0;
    if (in.take('Z')) {
        in.take('\'');
        if (in.digits(2, hours)) in.take('\'');
        if (in.digits(2, minutes)) in.take('\'');
        f.zone_minutes = 0;
        return hours == 0 && minutes == 0;
    }
    const int sign = in.take('+') ? 1 : in.take('-') ? -1 : 0;
    // No sign means no zone, which is valid; any stray text is caught by the caller's done() test.
    if (sign == 0) return true;
    if (!in.digits(2, hours)) return false;
    in.take('\'');
    if (in.digits(2, minutes)) in.take('\'');
    // The sign covers the minutes too: -05'30' gives -330.
    f.zone_minutes = sign * (hours * 60 + minutes);
    return true;
}

// An XMP date's time after the T: hh:mm[:ss[.s+]][Z|+hh:mm].
bool read_xmp_time(Cursor& in, Fields& f) {
    if (!in.digits(2, f.hour) || !in.take(':') || !in.digits(2, f.minute)) return false;
    if (in.take(':')) {
        if (!in.digits(2, f.second)) return false;
        if (in.take('.')) {
            int digit = 0;
            if (!in.digits(1, digit)) return false;
            while (in.next_is_digit()) in.digits(1, digit);
        }
    }
    if (in.take('Z')) {
        f.zone_minutes = 0;
        return true;
    }
    const int sign = in.take('+') ? 1 : in.take('-') ? -1 : 0;
    if (sign == 0) return true;
    int hours = 0;
    int minutes = 0;
    if (!in.digits(2, hours) || !in.take(':') || !in.digits(2, minutes)) return false;
    f.zone_minutes = sign * (hours * 60 + minutes);
    return true;
}

}  // namespace

std::optional<DateFields> pdf_date_fields(std::string_view text) {
    Cursor in(text);
    Fields f;
    if (!in.take('D') || !in.take(':') || !in.digits(4, f.year)) return std::nullopt;
    for (int* field : {&f.month, &f.day, &f.hour, &f.minute, &f.second}) {
        // The first missing field ends the loop and the zone is tried there. In D:202403151 the
        // lone last digit is left over, so done() rejects the text.
        if (!in.digits(2, *field)) break;
    }
    if (!read_pdf_zone(in, f)) return std::nullopt;
    in.skip_spaces();
    if (!in.done()) return std::nullopt;
    return checked(f);
}

std::optional<DateFields> xmp_date_fields(std::string_view text) {
    Cursor in(text);
    Fields f;
    if (!in.digits(4, f.year)) return std::nullopt;
    // Each part is allowed only after the one before it, so a time needs a full date.
    if (in.take('-')) {
        if (!in.digits(2, f.month)) return std::nullopt;
        if (in.take('-')) {
            if (!in.digits(2, f.day)) return std::nullopt;
            if (in.take('T') && !read_xmp_time(in, f)) return std::nullopt;
        }
    }
    if (!in.done()) return std::nullopt;
    return checked(f);
}

std::optional<long long> pdf_date_instant(std::string_view text) {
    return instant_of(pdf_date_fields(text));
}

std::optional<long long> xmp_date_instant(std::string_view text) {
    return instant_of(xmp_date_fields(text));
}

}  // namespace pravel
