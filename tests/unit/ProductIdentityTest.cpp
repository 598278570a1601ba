/*
 * These tests cover how product identity strings steer the program. Tags found as case-sensitive
 * substrings pick the front end and set the wake variant, logo and sequence options. When tags
 * overlap, earlier tags win. Other tests check the default identity used when none is present, how
 * window titles are assembled with their fixed blanks, and how build stamps are formatted from
 * epoch seconds in the compiler's date shape.
 */
#include <gtest/gtest.h>

#include "shell/ProductIdentity.h"

using namespace torvane;

namespace {

struct ChoiceCase {
    // std::nullopt means no identity at all, which is kept apart from an empty string.
    std::optional<std::string_view> identity;
    FrontEnd expected;
};

class ChooseFrontEndTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseFrontEndTest, PicksTheFrontEndByTag) {
    // value_or labels a failure with "(none)" when the identity is absent.
    EXPECT_EQ(ChooseFrontEnd(GetParam().identity), GetParam().expected) << GetParam().identity.value_or("(none)");
}

// In these cases, "ZT0" with a zero selects the UpgradeWindow while "ZTO" with a letter O does
// not. Both the empty and the absent identity fall back to the MainWindow.
INSTANTIATE_TEST_SUITE_P(
    Tags, ChooseFrontEndTest,
    ::testing::Values(ChoiceCase{"KBV 7E 02.10.04.01", FrontEnd::UpgradeWindow},
                      ChoiceCase{"TK725 1.0", FrontEnd::MainWindow},           // TK725 wins over TK
                      ChoiceCase{"KBV TK", FrontEnd::UpgradeWindow},           // upgrade tags come first
                      ChoiceCase{"MEQ TK725", FrontEnd::UpgradeWindow},
                      ChoiceCase{"kbv tk", FrontEnd::MainWindow},              // tags are case-sensitive
                      ChoiceCase{"XGF.1", FrontEnd::LoaderWindow},             // GF. holds F. as well
                      ChoiceCase{"ATKA", FrontEnd::LoaderWindow},              // substring inside a word
                      ChoiceCase{"PAVIN 2", FrontEnd::LoaderWindow},
                      ChoiceCase{"ZT0", FrontEnd::UpgradeWindow},
                      ChoiceCase{"ZTO", FrontEnd::MainWindow},
                      ChoiceCase{"", FrontEnd::MainWindow},
                      ChoiceCase{std::nullopt, FrontEnd::MainWindow}));

TEST(ProductIdentity, AbsentIdentityIsNotTheEmptyOne) {
    // Only an absent identity is replaced by the default; an empty one stays empty. An empty
    // identity matches no tag, not even an empty one.
    EXPECT_EQ(IdentityOrDefault(std::nullopt), "WEX15.4 00.04");
    EXPECT_EQ(IdentityOrDefault(std::string_view("")), "");
    EXPECT_FALSE(HasTag("", ""));
    EXPECT_FALSE(HasTag("", "TK"));
}

TEST(ProductIdentity, ThisBuildCarriesTheProductIdentity) {
    // The default build packs product/identity.txt; other builds say so.
    auto id = ProductIdentity();
    // The test is skipped rather than failed when the build packed a different identity.
    if (!id || *id != "KBV 7E 02.10.04.01") GTEST_SKIP() << "built with another identity";
    EXPECT_EQ(ProductIdentityOrDefault(), "KBV 7E 02.10.04.01");
}

// The main title sets the date off with three blanks and brackets. The loader and upgrade titles
// put three blanks on each side of the identity.
TEST(Titles, AreBuiltFromTheirPiecesWithTheirBlanks) {
    EXPECT_EQ(MainTitle("KBV 7E 02.10.04.01", "Mar 22 2018"), "Updater 2.7 - KBV 7E 02.10.04.01   [ Mar 22 2018 ]");
    EXPECT_EQ(LoaderTitle("TK 1", "Mar 22 2018"), "Loader 1.0 -   TK 1   - Mar 22 2018");
    EXPECT_EQ(UpgradeTitle("KBV", "Mar 22 2018"), "Upgrade 1.1 -   KBV   - Mar 22 2018");
    EXPECT_EQ(MainTitle(IdentityOrDefault(std::nullopt), "Jan 1 2020"), "Updater 2.7 - WEX15.4 00.04   [ Jan 1 2020 ]");
}

TEST(BuildStamp, IsTheSourceDateInTheCompilerStampsShape) {
    // seconds since 1970 (UTC), date as __DATE__ gives it with single blanks, time
    const struct {
        std::int64_t seconds;
        const char* date;
        const char* time;
    } cases[] = {
        {0, "Jan 1 1970", "00:00:00"},
        {951782400, "Feb 29 2000", "00:00:00"},
        {1520000000, "Mar 2 2018", "14:13:20"},
        {1521676800, "Mar 22 2018", "00:00:00"},
        {1767225599, "Dec 31 2025", "23:59:59"},
        {4102444799, "Dec 31 2099", "23:59:59"},
    };
    // Examples: 0 gives Jan 1 1970 00:00:00, and 951782400 lands on the leap day Feb 29 2000.
    for (const auto& c : cases) {
        EXPECT_EQ(StampDate(c.seconds), c.date) << c.seconds;
        EXPECT_EQ(StampTime(c.seconds), c.time) << c.seconds;
    }
    // The live build time must have the hh:mm:ss shape, and the build date must never contain a
    // double blank.
    const auto t = BuildTime();
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[2], ':');
    EXPECT_EQ(t[5], ':');
    EXPECT_EQ(BuildDate().find("  "), std::string::npos);
}

}  // namespace

namespace {

// What the tags change besides the front end, where several meet in one identity.
TEST(ProductTags, EarlierTagsDecideAndEachOnlyWhatItSets) {
    // "PAVIN LWD" and "QRT 1.2" give wake variant 1 and no loader logo, where plain "PAVIN 2"
    // gives 2. "TK725 1.0" drops the main logo but "TK 1.0" does not. Sequence mode needs the
    // exact-case "KBV KEW".
    struct Case {
        std::string_view identity;
        std::uint8_t wakeVariant;
        bool noLogoInMain, noLogoInLoader, sequenceMode;
    } const cases[] = {
        {"PAVIN 2", 2, false, false, false},
        {"PAVIN LWD", 1, false, true, false},  // the tags without a logo decide the wake-up
        {"QRT 1.2", 1, false, true, false},
        {"TK725 1.0", 0, true, false, false},  // TK725's own logo rule, not TK's
        {"TK 1.0", 0, false, false, false},
        {"PEL 3", 0, true, false, false},
        {"KBV KEW 1.0", 0, false, false, true},
        {"kbv kew", 0, false, false, false},
        {"", 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        EXPECT_EQ(TaggedWakeVariant(c.identity), c.wakeVariant);
        EXPECT_EQ(TaggedWithoutLogo(c.identity, FrontEnd::MainWindow), c.noLogoInMain);
        EXPECT_EQ(TaggedWithoutLogo(c.identity, FrontEnd::LoaderWindow), c.noLogoInLoader);
        EXPECT_EQ(TaggedSequenceMode(c.identity), c.sequenceMode);
    }
}

}  // namespace
