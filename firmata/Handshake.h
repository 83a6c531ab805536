#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "firmata/Messages.h"

namespace dorvane::firmata {

// What a board said of itself in answer to the handshake's questions.
struct BoardIdentity {
    VersionReport version;  // the Firmata protocol version
    FirmwareReport firmware;
    Capabilities capabilities;
    friend bool operator==(const BoardIdentity&, const BoardIdentity&) = default;
};

// Finding out whether a Firmata board is behind a port that has just opened,
// and what it can do: bytes in, the questions to send out, and what was learned.
// Time is the caller's: the time since the port opened, passed in.
//
// The board is believed only once its answers have come in the order asked: a
// version report, the firmware report right after it, then the capability reply
// right after that, once a capability question has gone out. A version report
// starts that order over; any other reply out of it is noise, as are the
// fragments of replies a bootloader or a reset leaves, so a device that sends
// nothing but noise never passes, however much of it looks like replies.
//
// The version and firmware reports may come unasked: a board that resets when
// its port opens (an Uno) loses the questions in its bootloader and announces
// itself when it starts. It is asked for its capabilities as soon as such a
// pair has come without them.
//
// So a board that answers is often asked for its capabilities twice, and once
// believed may still be writing a second reply: a board that writes reads
// nothing meanwhile (an Arduino's Serial.write waits while its send buffer is
// full), and what comes past its receive buffer is lost. It is quiet once every
// capability question has its reply, or kAskAgain after the last question and
// the last reply, with the rest taken for lost (a bootloader loses them).
class Handshake {
public:
    // A board that lost the questions hears them again after this long.
    static constexpr std::chrono::milliseconds kAskAgain{500};

    // The questions due at `now`: all three at first and again every kAskAgain,
    // the capability question alone as soon as a version and firmware pair
    // stands without it; nothing once the board is believed.
    Bytes Questions(std::chrono::milliseconds now);
    // When Questions next has something to send, for the caller's wait; at or
    // before the last `now` when something is due already.
    std::chrono::milliseconds NextQuestions() const;

    // The board's bytes as they come, in pieces of any size, heard at `now`.
    void Feed(std::span<const std::uint8_t> bytes, std::chrono::milliseconds now);

    bool Done() const { return identity_.has_value(); }
    // Believed, and no reply is still on its way: the board may be sent more.
    bool Quiet(std::chrono::milliseconds now) const { return Done() && now >= QuietBy(); }
    // Once believed, when the board is quiet if nothing more comes: at or before
    // the last `now` once every reply is in.
    std::chrono::milliseconds QuietBy() const;
    // Set once Done.
    const std::optional<BoardIdentity>& identity() const { return identity_; }

private:
    enum class Expect { Version, Firmware, Capabilities };

    void Hear(Reply& reply, std::chrono::milliseconds now);

    Parser parser_;
    std::vector<Reply> replies_;
    Expect expect_ = Expect::Version;
    VersionReport version_;
    FirmwareReport firmware_;
    bool pairAsked_ = false;  // the capability question has gone out for the pair that stands
    // When the questions last went out since the port opened; every batch asks for the capabilities.
    std::optional<std::chrono::milliseconds> lastAsked_;
    int capabilitiesAsked_ = 0;
    // Capability replies from the one believed on (one before it may answer an earlier
    // program's question), and when the last came.
    int capabilitiesHeard_ = 0;
    std::chrono::milliseconds lastCapabilities_{0};
    std::optional<BoardIdentity> identity_;
};

}  // namespace dorvane::firmata
