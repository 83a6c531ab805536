#pragma once

namespace dorvane {

// A POSIX transport's open descriptor, for what must reach the same device or
// connection from outside the transport: the guardian that stops the board
// once the program is gone holds a duplicate of it.
class DescriptorLink {
public:
    virtual int descriptor() const = 0;

protected:
    ~DescriptorLink() = default;
};

}  // namespace dorvane
