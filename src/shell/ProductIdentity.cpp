/*
 * Reads the identity compiled in through product::HasIdentity and product::IdentityText, picks a
 * front end from its tag, and builds the window titles and build stamps. The functions that take
 * an identity, date or time are pure. The ones without arguments combine ProductIdentityOrDefault
 * with BuildDate. Both stamps come from TORVANE_SOURCE_DATE_EPOCH, which the build must define or
 * compiling stops.
 */
#include "shell/ProductIdentity.h"

#include <chrono>
#include <cstdio>

#include "images/ProductData.h"

namespace torvane {

// MainWindow, and any value outside the cases, falls through to BrandMain.
BrandIndex BrandOf(FrontEnd f) {
    switch (f) {
    case FrontEnd::UpgradeWindow: return BrandUpgrade;
    case FrontEnd::LoaderWindow: return BrandLoader;
    case FrontEnd::MainWindow: break;
    }
    return BrandMain;
}

std::optional<std::string_view> ProductIdentity() {
    if (!product::HasIdentity) return std::nullopt;
    return std::string_view(product::IdentityText);
}

std::string_view IdentityOrDefault(std::optional<std::string_view> identity) {
    return identity ? *identity : DefaultIdentity;
}

std::string_view ProductIdentityOrDefault() { return IdentityOrDefault(ProductIdentity()); }

FrontEnd ChooseFrontEnd(std::optional<std::string_view> identity) {
    if (!identity) return FrontEnd::MainWindow;
    // An identity without a tag that TaggedFrontEnd recognises also gets the MainWindow.
    return TaggedFrontEnd(*identity).value_or(FrontEnd::MainWindow);
}

std::string MainTitle(std::string_view identity, std::string_view date) {
    std::string t = "Updater 2.7";
    // With the default identity this gives "Updater 2.7 - WEX15.4 00.04   [ " followed by the date
    // and " ]".
    return t.append(" - ").append(identity).append("   [ ").append(date).append(" ]");
}

std::string LoaderTitle(std::string_view identity, std::string_view date) {
    std::string t = "Loader 1.0";
    // The loader and upgrade titles share this layout and differ only in their first words.
    return t.append(" -   ").append(identity).append("   - ").append(date);
}

std::string UpgradeTitle(std::string_view identity, std::string_view date) {
    std::string t = "Upgrade 1.1";
    return t.append(" -   ").append(identity).append("   - ").append(date);
}

std::string MainTitle() { return MainTitle(ProductIdentityOrDefault(), BuildDate()); }
std::string LoaderTitle() { return LoaderTitle(ProductIdentityOrDefault(), BuildDate()); }
std::string UpgradeTitle() { return UpgradeTitle(ProductIdentityOrDefault(), BuildDate()); }

std::string StampDate(std::int64_t secondsSinceEpoch) {
    using namespace std::chrono;
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // floor rounds toward earlier days, so a negative count of seconds lands on the day before
    // 1970 instead of being truncated toward zero; the day of the month is not zero-padded.
    const year_month_day day{floor<days>(sys_seconds{seconds{secondsSinceEpoch}})};
    return std::string(Months[static_cast<unsigned>(day.month()) - 1]) + " " +
           std::to_string(static_cast<unsigned>(day.day())) + " " + std::to_string(static_cast<int>(day.year()));
}

std::string StampTime(std::int64_t secondsSinceEpoch) {
    using namespace std::chrono;
    const sys_seconds at{seconds{secondsSinceEpoch}};
    // The time of day is measured from the floored midnight, so −1 seconds gives 23:59:59, not a
    // negative time.
    const hh_mm_ss time{at - floor<days>(at)};
    // Eight characters of "hh:mm:ss" plus the terminating NUL.
    char text[9];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return text;
}

#ifndef TORVANE_SOURCE_DATE_EPOCH
#error "TORVANE_SOURCE_DATE_EPOCH comes from CMakeLists.txt (SOURCE_DATE_EPOCH or the last commit's date)"
#endif

std::string BuildDate() { return StampDate(TORVANE_SOURCE_DATE_EPOCH); }
std::string BuildTime() { return StampTime(TORVANE_SOURCE_DATE_EPOCH); }

}  // namespace torvane
