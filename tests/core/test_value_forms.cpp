/*
 * Checks the vyr helpers that convert values to and from text: fixed-width text fields, IPv4
 * addresses held as numbers, and decimal integers. Larger sets of inputs are table driven: a small
 * case struct holds an input and its expected result, an INSTANTIATE_TEST_SUITE_P table supplies
 * the rows, and a TEST_P body compares them, so a further edge case is one more row. The two
 * address parsers follow different rules: hostAddressFromText takes short forms and reports
 * failure as all ones, while parseDottedQuad wants four whole octets and reports failure as an
 * empty optional.
 */
#include "field_text.h"
#include "value_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>

namespace {

struct PutCase {
    const char* text;
    std::size_t width;
    const char* expected; // what the field reads back
};

class PutFieldText : public ::testing::TestWithParam<PutCase> {};

TEST_P(PutFieldText, KeepsAtMostWidthLessOneBytesAndZerosTheRest)
{
    const PutCase& c = GetParam();
    // The field starts at area[1], which leaves a guard byte on both sides. With width 20 it
    // covers area[1] to area[20] and the rear guard is area[21]; a row's width may be at most 38.
    char area[40];
    // A nonzero fill is needed: padding that putFieldText left untouched would otherwise already
    // look like zeros.
    std::memset(area, 'X', sizeof area);
    vyr::putFieldText(area + 1, c.width, c.text);

    EXPECT_EQ(area[0], 'X') << "wrote before the field";
    EXPECT_EQ(area[1 + c.width], 'X') << "wrote past the field";
    EXPECT_EQ(vyr::readFieldText(area + 1, c.width), c.expected);
    for (std::size_t i = std::strlen(c.expected); i < c.width; ++i)
        EXPECT_EQ(area[1 + i], 0) << "byte " << i << " after the text is not zero";
}

INSTANTIATE_TEST_SUITE_P(Widths, PutFieldText,
    ::testing::Values(PutCase{"", 20, ""},
                      PutCase{"1001", 20, "1001"},
                      PutCase{"1234567890123456789", 20, "1234567890123456789"},   // 19 fits
                      PutCase{"12345678901234567890", 20, "1234567890123456789"},  // 20 is cut
                      PutCase{"abc", 1, ""},
                      PutCase{"abc", 2, "a"}));

TEST(ReadFieldText, StopsAtTheFirstZeroByte)
{
    // Nonzero bytes follow the first zero, so a reader that merely trimmed trailing zeros would
    // return five bytes instead of "ab".
    const char field[8] = {'a', 'b', 0, 'c', 'd', 0, 0, 0};
    EXPECT_EQ(vyr::readFieldText(field), "ab");
}

TEST(ReadFieldText, TakesAFieldWithoutZeroWholeAndNothingAfterIt)
{
    // The neighbouring array catches a read beyond ssid, which would go on to "wxyzpw".
    struct {
        char ssid[4];
        char next[4];
    } rec = {{'w', 'x', 'y', 'z'}, {'p', 'w', 0, 0}};
    EXPECT_EQ(vyr::readFieldText(rec.ssid), "wxyz");
}

struct QuadCase {
    std::uint32_t value;
    const char* text;
};

class DottedQuad : public ::testing::TestWithParam<QuadCase> {};

TEST_P(DottedQuad, WritesMostSignificantByteFirst)
{
    EXPECT_EQ(vyr::dottedQuad(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, DottedQuad,
    ::testing::Values(QuadCase{0, "0.0.0.0"}, QuadCase{0xC0A82BFDu, "192.168.43.253"},
                      QuadCase{0xFFFFFFFFu, "255.255.255.255"}, QuadCase{0x0A010203u, "10.1.2.3"}));

struct AddrCase {
    // A std::string and not a pointer, because one row has a zero byte inside its 13 bytes.
    std::string text;
    std::uint32_t hostOrder;
};

class HostAddressFromText : public ::testing::TestWithParam<AddrCase> {};

TEST_P(HostAddressFromText, GivesInetAddrResultInHostOrder)
{
    EXPECT_EQ(vyr::hostAddressFromText(GetParam().text), GetParam().hostOrder);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostAddressFromText,
    ::testing::Values(AddrCase{"192.168.43.253", 0xC0A82BFDu},
                      AddrCase{"0.0.0.0", 0u},
                      AddrCase{"255.255.255.255", 0xFFFFFFFFu},
                      AddrCase{"", 0xFFFFFFFFu},      // rejected: all ones
                      AddrCase{"abc", 0xFFFFFFFFu},
                      AddrCase{"1.2.3.256", 0xFFFFFFFFu},
                      AddrCase{"10", 10u},            // the classic short forms are accepted
                      AddrCase{std::string("10.1.2.3\0junk", 13), 0x0A010203u}));

// A pasted address is taken only when it is a whole dotted quad.
struct PasteCase {
    const char* text;
    std::optional<std::uint32_t> value;
};

class ParseDottedQuad : public ::testing::TestWithParam<PasteCase> {};

TEST_P(ParseDottedQuad, TakesOnlyFourDecimalOctets)
{
    EXPECT_EQ(vyr::parseDottedQuad(GetParam().text), GetParam().value) << GetParam().text;
}

// Blanks around the address are accepted, blanks inside it are not. "010" counts as 10, but "0255"
// is refused although 255 would fit.
INSTANTIATE_TEST_SUITE_P(Texts, ParseDottedQuad,
    ::testing::Values(PasteCase{"10.1.2.3", 0x0A010203u},
                      PasteCase{"  10.1.2.3\t\r\n", 0x0A010203u},
                      PasteCase{"255.255.255.255", 0xFFFFFFFFu},
                      PasteCase{"0.0.0.0", 0u},
                      PasteCase{"010.001.002.003", 0x0A010203u}, // decimal, not octal
                      PasteCase{"", std::nullopt},
                      PasteCase{"   ", std::nullopt},
                      PasteCase{"10.1.2", std::nullopt},
                      PasteCase{"10", std::nullopt},
                      PasteCase{"10.1.2.3.4", std::nullopt},
                      PasteCase{"1.2.3.256", std::nullopt},
                      PasteCase{"1.2.3.0255", std::nullopt},
                      PasteCase{"10.1..3", std::nullopt},
                      PasteCase{"10.1.2.3x", std::nullopt},
                      PasteCase{"10. 1.2.3", std::nullopt},
                      PasteCase{"-1.2.3.4", std::nullopt},
                      PasteCase{"hello", std::nullopt}));

struct DecimalCase {
    const char* text;
    std::int32_t value;
};

class ParseDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimal, ReadsLikeTheRuntime)
{
    EXPECT_EQ(vyr::parseDecimal(GetParam().text), GetParam().value);
}

// Text without a usable number gives 0, the same as a real zero. Out-of-range values are clamped:
// 2147483648 is one too many and gives 2147483647.
INSTANTIATE_TEST_SUITE_P(Texts, ParseDecimal,
    ::testing::Values(DecimalCase{"12", 12}, DecimalCase{"12abc", 12}, DecimalCase{"abc", 0},
                      DecimalCase{"", 0}, DecimalCase{"  \t-7", -7}, DecimalCase{"+5", 5},
                      DecimalCase{"- 5", 0}, DecimalCase{"007", 7},
                      DecimalCase{"2147483647", std::numeric_limits<std::int32_t>::max()},
                      DecimalCase{"2147483648", std::numeric_limits<std::int32_t>::max()},
                      DecimalCase{"-2147483648", std::numeric_limits<std::int32_t>::min()},
                      DecimalCase{"-99999999999999999999", std::numeric_limits<std::int32_t>::min()}));

} // namespace
