#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// Numbers from outside: read in the "C" form whatever the locale, with every exponent (JUCE's reader
// overflows an int on an exponent of many digits), out-of-range values as infinity or zero.
TEST (NumberText, ReadsLeadingNumbersWithTheirRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* text;
        double value;       // leadingDouble (text, -7)
        size_t length;      // bytes readLeading reads; 0: no number
        bool outOfRange;
    } cases[] {
        { "120", 120.0, 3, false },
        { "+2.5dB", 2.5, 4, false },
        { "-0.125 Hz", -0.125, 6, false },
        { ".5", 0.5, 2, false },
        { "1e3x", 1000.0, 3, false },
        { "1e99999999999", inf, 13, true },
        { "-1e99999999999", -inf, 14, true },
        { "0e99999999999", 0.0, 13, false },
        { "1e-99999999999", 0.0, 14, true },
        { "1e-400", 0.0, 6, true },
        { "1e400", inf, 5, true },
        { "abc", -7.0, 0, false },
        { "", -7.0, 0, false },
        { "+-1", -7.0, 0, false },
        { "--1", -7.0, 0, false },
        { "e5", -7.0, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto leading = NumberText::readLeading (c.text);
        EXPECT_EQ (leading.has_value(), c.length > 0);
        if (leading)
        {
            EXPECT_EQ (leading->length, c.length);
            EXPECT_EQ (leading->outOfRange, c.outOfRange);
        }
        EXPECT_EQ (NumberText::leadingDouble (c.text, -7.0), c.value);
    }

    // Past the range without an exponent, either way.
    const auto tiny = "0." + std::string (330, '0') + "1";
    const auto huge = "1" + std::string (309, '0');
    EXPECT_EQ (NumberText::readLeading (tiny)->length, tiny.size());
    EXPECT_TRUE (NumberText::readLeading (tiny)->outOfRange);
    EXPECT_EQ (NumberText::leadingDouble (tiny), 0.0);
    EXPECT_TRUE (NumberText::readLeading (huge)->outOfRange);
    EXPECT_EQ (NumberText::leadingDouble (huge), inf);

    EXPECT_EQ (NumberText::leadingDouble ("  \t42 BPM"), 42.0) << "white space before the number is skipped";
    EXPECT_TRUE (std::isnan (NumberText::leadingDouble ("nan")));

    EXPECT_EQ (NumberText::readFinite (" 0.5 "), 0.5);
    EXPECT_FALSE (NumberText::readFinite ("0.5x"));
    EXPECT_FALSE (NumberText::readFinite ("1e400"));
    EXPECT_FALSE (NumberText::readFinite ("inf"));
    EXPECT_FALSE (NumberText::readFinite ("2", 0.0, 1.0));

    EXPECT_EQ (NumberText::format (0.25), "0.25");
    EXPECT_EQ (NumberText::format (1.0e-5), "1e-05");
    EXPECT_EQ (NumberText::format (-6.0), "-6");
}
