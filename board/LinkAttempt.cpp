#include "board/LinkAttempt.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "board/PortSystem.h"
#include "board/TcpAddress.h"

namespace dorvane {

namespace {

// Enough for a board's answers in one step, where they came together.
constexpr int kReadsPerStep = 16;

}  // namespace

LinkAttempt::LinkAttempt(PortSystem& ports, const std::string& device, int baud, std::chrono::milliseconds answerWait)
    : device_(device), network_(NamesTcpAddress(device)), answerWait_(answerWait)
{
    if (!network_) {
        port_ = ports.OpenSerial(device, baud);
        opened_ = Clock::now();
        if (!port_)
            outcome_ = Outcome::NoDevice;
        return;
    }
    const std::optional<TcpAddress> address = ParseTcpAddress(device);
    if (!address) {
        whyNoAnswer_ = "not a network address";
        outcome_ = Outcome::NoAnswer;
        return;
    }
    connecting_ = ports.Connect(*address, kConnectWait);
    if (connecting_->failed()) {
        whyNoAnswer_ = connecting_->why();
        outcome_ = Outcome::NoAnswer;
    }
}

LinkAttempt::~LinkAttempt()
{
    // An attempt given up leaves at once, whatever of its questions is still on the way.
    if (port_)
        port_->Abandon();
}

LinkAttempt::Outcome LinkAttempt::Step(std::chrono::milliseconds wait)
{
    using std::chrono::milliseconds;
    if (outcome_ != Outcome::Pending)
        return outcome_;
    if (connecting_) {
        // A board on the network does not reset when connected to: the wait
        // is for the connection, and the answer comes at once.
        port_ = connecting_->Poll(wait);
        if (connecting_->failed()) {
            whyNoAnswer_ = connecting_->why();
            connecting_.reset();
            return outcome_ = Outcome::NoAnswer;
        }
        if (!port_)
            return outcome_;
        connecting_.reset();
        opened_ = Clock::now();
        wait = milliseconds::zero();
    }
    // Questions out, then what comes within the wait, and what more is there
    // already, up to a bound: a device flooding noise must not hold the caller.
    // A board believed is given the time to finish its replies: the set-up
    // that follows the attempt must find it reading.
    const auto elapsed = [&] { return std::chrono::floor<milliseconds>(Clock::now() - opened_); };
    const milliseconds now = elapsed();
    if (const firmata::Bytes questions = handshake_.Questions(now); !questions.empty())
        port_->Write(questions);
    const milliseconds until =
        std::min({handshake_.Done() ? handshake_.QuietBy() : answerWait_, handshake_.NextQuestions(), now + wait}) - now;
    std::array<std::uint8_t, 256> buffer{};
    std::size_t n = port_->Read(buffer, std::max(until, milliseconds::zero()));
    for (int reads = 1; n > 0 && !handshake_.Quiet(elapsed()); ++reads) {
        handshake_.Feed(std::span(buffer).first(n), elapsed());
        n = reads < kReadsPerStep ? port_->Read(buffer, milliseconds::zero()) : 0;
    }
    if (handshake_.Quiet(elapsed()))
        return outcome_ = Outcome::Answered;
    // Believed, its last replies are waited for past the wait: they end by QuietBy.
    if (!handshake_.Done() && Clock::now() - opened_ >= answerWait_) {
        port_->Abandon();
        port_.reset();
        return outcome_ = Outcome::NoAnswer;
    }
    return outcome_;
}

}  // namespace dorvane
