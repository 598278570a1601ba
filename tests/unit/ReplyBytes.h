#pragma once
// Boot-loader replies as bytes, and the reply decoder fed with them.

#include <cstdint>
#include <string>
#include <vector>

#include "bootloader/DeviceIdentity.h"
#include "bootloader/ReplyDecoder.h"

namespace torvane::test {

using Bytes = std::vector<std::uint8_t>;
inline const Bytes Identity10 = {'V', 0x0A, 0x43, 0x05, 0x02, 'K'};

// 'R', size, ignored byte, the data, and the closing 'K'.
inline Bytes Record(std::uint8_t size, const Bytes& data) {
    Bytes r;
    r.reserve(data.size() + 4);
    r.push_back('R');
    r.push_back(size);
    r.push_back(0x00);
    r.insert(r.end(), data.begin(), data.end());
    r.push_back('K');
    return r;
}

// 24 text bytes "ABCD...", range start 0x1234 and length 0x0400 low byte first.
inline Bytes RecordData28() {
    Bytes d;
    for (int i = 0; i < 24; ++i) d.push_back(static_cast<std::uint8_t>('A' + i));
    d.insert(d.end(), {0x34, 0x12, 0x00, 0x04});
    return d;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Decoder {
    ReceiverState rx;
    DeviceIdentity id;
    void feed(const Bytes& bytes) {
        for (std::uint8_t b : bytes) FeedReplyByte(rx, id, b);
    }
    std::string text() const { return id.recordText.data(); }
};

}  // namespace torvane::test
