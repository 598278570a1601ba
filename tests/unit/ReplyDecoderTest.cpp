// The reply decoder byte by byte: identities, records and control letters.

#include <gtest/gtest.h>

#include <string>

#include "ReplyBytes.h"
#include "bootloader/ReplyDecoder.h"

namespace torvane {
namespace {

using test::Bytes;
using test::Cat;
using test::Decoder;
using test::Identity10;
using test::Record;
using test::RecordData28;

TEST(ReplyDecoder, IdentityInOneReplyCommitsAllFourCodesAtTheAck) {
    Decoder d;
    d.feed({'V', 0x0A, 0x43, 0x05, 0x02});
    EXPECT_EQ(d.id.chipCode, 0) << "nothing is committed before the 'K'";
    EXPECT_EQ(d.rx.ack, 0);
    d.feed({'K'});
    EXPECT_EQ(d.id.biosVersion, 10);
    EXPECT_EQ(d.id.chipCode, 67);
    EXPECT_EQ(d.id.hardwareCode, 5);
    EXPECT_EQ(d.id.preparationCode, 2);
    EXPECT_EQ(d.id.identitySeen, 1);
    EXPECT_EQ(d.rx.ack, 1);
    EXPECT_EQ(d.rx.refusal, 0);
}

TEST(ReplyDecoder, RecordAfterIdentityFillsTextAndRange) {
    Decoder d;
    d.feed(Cat(Identity10, Record(28, RecordData28())));
    EXPECT_EQ(d.text(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(d.id.recordRangeStart, 0x1234);
    EXPECT_EQ(d.id.recordRangeLength, 0x0400);
    EXPECT_EQ(d.id.recordDone, 1);
    EXPECT_EQ(d.rx.recordState, RecordIdle);
}

TEST(ReplyDecoder, RecordSizeDecidesWhatIsStored) {
    // Size 30: 28 stored, the last two dropped. Size 10: a 10-character text,
    // the range keeps its reset value.
    Decoder big;
    big.feed(Cat(Identity10, Record(30, Cat(RecordData28(), {0x99, 0x98}))));
    EXPECT_EQ(big.text(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(big.id.recordRangeStart, 0x1234);
    EXPECT_EQ(big.id.recordRangeLength, 0x0400);
    EXPECT_EQ(big.id.recordDone, 1);

    Decoder small;
    small.feed(Cat(Identity10, Record(10, {'F', 'W', ' ', '1', '.', '2', '.', '3', '-', 'b'})));
    EXPECT_EQ(small.text(), "FW 1.2.3-b");
    EXPECT_EQ(small.id.recordRangeStart, 0);
    EXPECT_EQ(small.id.recordRangeLength, 0);
    EXPECT_EQ(small.id.recordDone, 1);
}

TEST(ReplyDecoder, ControlLettersInsideRecordDataAreData) {
    Decoder d;
    d.feed(Identity10);
    d.rx.ack = 0;
    d.feed({'R', 4, 'K', 'K', 'N', 'V', 'R'});
    EXPECT_EQ(d.text(), "KNVR");
    EXPECT_EQ(d.rx.ack, 0);
    EXPECT_EQ(d.rx.refusal, 0);
    EXPECT_EQ(d.id.recordDone, 0);
    EXPECT_EQ(d.id.biosVersion, 10);
    // Surplus bytes before the closing 'K' are ignored; that 'K' closes the
    // record without acknowledging anything.
    d.feed({0x01, 'N', 'K'});
    EXPECT_EQ(d.id.recordDone, 1);
    EXPECT_EQ(d.rx.ack, 0);
    EXPECT_EQ(d.rx.refusal, 0);
    EXPECT_EQ(d.text(), "KNVR");
    // Back to idle: the next 'K' is an acknowledgement again.
    d.feed({'K'});
    EXPECT_EQ(d.rx.ack, 1);
}

TEST(ReplyDecoder, RecordAnnouncementOnlyFromVersionsEightToThirtyOne) {
    struct Case {
        std::uint8_t version;
        bool startsRecord;
    };
    for (Case c : {Case{5, false}, Case{7, false}, Case{8, true}, Case{31, true}, Case{32, false}}) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        Decoder d;
        d.feed({'V', c.version, 0x43, 0x05, 0x02, 'K'});
        d.feed({'R'});
        if (c.startsRecord) {
            EXPECT_EQ(d.rx.recordState, RecordExpectSize);
            EXPECT_EQ(d.id.identitySeen, 1);
        } else {
            // Taken as a bare chip code: the identity is reset and the next
            // 'K' commits chip 'R' with version 0.
            EXPECT_EQ(d.rx.recordState, RecordIdle);
            EXPECT_EQ(d.id.identitySeen, 0);
            d.feed({'K'});
            EXPECT_EQ(d.id.chipCode, 'R');
            EXPECT_EQ(d.id.biosVersion, 0);
        }
    }
}

TEST(ReplyDecoder, AnnouncementAloneCommitsVersionOneWithEarlierPendingCodes) {
    Decoder d;
    d.feed(Identity10);
    d.feed({'V', 'K'});
    EXPECT_EQ(d.id.biosVersion, 1);
    EXPECT_EQ(d.id.chipCode, 67);
    EXPECT_EQ(d.id.hardwareCode, 5);
    EXPECT_EQ(d.id.preparationCode, 2);
    EXPECT_EQ(d.id.identitySeen, 1);
    // The announcement opened the identity: the next byte is a version byte.
    EXPECT_EQ(d.rx.identityCounter, 0);
}

TEST(ReplyDecoder, BareChipCodeAfterFullIdentityCommitsVersionZero) {
    Decoder d;
    d.feed(Identity10);
    d.feed({0x42, 'K'});
    EXPECT_EQ(d.id.chipCode, 66);
    EXPECT_EQ(d.id.biosVersion, 0);
    EXPECT_EQ(d.id.identitySeen, 0);
    EXPECT_EQ(d.id.hardwareCode, 5) << "hardware and preparation codes stay as pending before";
    EXPECT_EQ(d.id.preparationCode, 2);
}

TEST(ReplyDecoder, SurplusAndControlValuedIdentityBytes) {
    // A sixth identity byte is a bare chip code: it ends the identity.
    Decoder surplus;
    surplus.feed({'V', 0x0A, 0x43, 0x05, 0x02, 0x07, 'K'});
    EXPECT_EQ(surplus.id.chipCode, 0x07);
    EXPECT_EQ(surplus.id.biosVersion, 0);
    EXPECT_EQ(surplus.id.identitySeen, 0);
    EXPECT_EQ(surplus.id.hardwareCode, 5);

    // An identity byte with the value 'N' is the refusal, not a code.
    Decoder control;
    control.feed({'V', 0x0A, 'N', 0x43, 0x05, 0x02, 'K'});
    EXPECT_EQ(control.rx.refusal, 1);
    EXPECT_EQ(control.id.chipCode, 0x43);
    EXPECT_EQ(control.id.preparationCode, 2);
}

}  // namespace
}  // namespace torvane
