#pragma once

#include <utility>

#include <unistd.h>

// A descriptor, closed with its owner.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    { }
    Descriptor(Descriptor &&other) noexcept
        : m_descriptor(other.release())
    { }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return m_descriptor; }
    int release() { return std::exchange(m_descriptor, -1); }
    // Closes it now, telling whether that failed: some file systems (NFS) report a failed
    // write only here.
    bool close() { return ::close(release()) == 0; }
    void reset(int descriptor = -1)
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }

private:
    int m_descriptor = -1;
};
