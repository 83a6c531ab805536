#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace dorvane::emulator {

// A 74HC595 rebuilt from the levels of its clock, data and latch pins: each
// rising clock shifts the data pin's level in at the bottom, the most
// significant bit first out at the top; each rising latch copies the
// register to the outputs, which `latched` is told. The outputs are as
// unknown as a real chip's until the first latch.
class ShiftRegister {
public:
    using Latched = std::function<void(std::uint8_t byte)>;

    explicit ShiftRegister(Latched latched) : latched_(std::move(latched)) {}

    void Clock(bool high);
    void Data(bool high) { data_ = high; }
    void Latch(bool high);

    std::optional<std::uint8_t> outputs() const { return outputs_; }

private:
    Latched latched_;
    bool clock_ = false;
    bool data_ = false;
    bool latch_ = false;
    std::uint8_t shifted_ = 0;
    std::optional<std::uint8_t> outputs_;
};

}  // namespace dorvane::emulator
