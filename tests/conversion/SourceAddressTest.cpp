// Splitting the occupant's house number into house number, staircase, floor
// and door, and the running number from the object number.
#include "conversion/DatenObjektAlsPartei.h"

#include <gtest/gtest.h>

namespace {

TEST(SourceAddress, HouseNumberTextSplitsAtSlashes)
{
    const struct
    {
        QVariant hnr;
        const char *text;
        QStringList expected; // house number, staircase, floor, door
    } cases[] = {
        {12, "/2/5", {"12", "", "2", "5"}},
        {QVariant(), "/2/5", {"", "", "2", "5"}},
        {5, "//7", {"5", "", "", "7"}},
        // a slash at the end adds no part: the door becomes the running number
        {12, "/", {"12", "", "", "7"}},
        {12, "", {"12", "", "", "7"}},
        {12, "/1/2/5", {"12", "1", "2", "5"}},
        {12, "/1/2/5/9", {"12", "", "", "7"}},
        {QVariant(), "", {"", "", "", "7"}},
        {QVariant(), "a/b", {"a", "", "", "b"}},
    };
    for (const auto &c : cases) {
        const TSourceAddress a = splitSourceAddress(c.hnr, QString::fromLatin1(c.text), "1007");
        EXPECT_EQ(QStringList({a.HausNr, a.Stiege, a.Geschoss, a.Tuer}), c.expected)
            << c.hnr.toString().toStdString() << c.text;
        EXPECT_EQ(a.LfdNr, 7);
    }
}

TEST(SourceAddress, RunningNumberIsTheLeadingNumberOfTheLastTwoCharacters)
{
    const struct
    {
        const char *number;
        int lfdNr;
    } cases[] = {
        {"0107", 7}, {"4711", 11}, {"3", 3},   {"W-12", 12}, {"12AB", 0},
        {"123A", 3}, {"12 ", 2},   {"1 7", 7}, {"   ", 0},   {"", 0},
    };
    for (const auto &c : cases) {
        const TSourceAddress a = splitSourceAddress(QVariant(), {}, QString::fromLatin1(c.number));
        EXPECT_EQ(a.LfdNr, c.lfdNr) << '"' << c.number << '"';
        // without a door in the address the running number is proposed
        EXPECT_EQ(a.Tuer, QString::number(c.lfdNr)) << '"' << c.number << '"';
    }
}

} // namespace
