#pragma once

#include <kesto/kesto_export.h>
#include <vector>

namespace kesto {

// Sole owner of one open file descriptor: closed when the owner goes, handed on by moving.
class KESTO_EXPORT KFileDescriptor
{
public:
    KFileDescriptor() = default;
    explicit KFileDescriptor(int fd) : fd_(fd) {}
    ~KFileDescriptor() { reset(); }
    KFileDescriptor(KFileDescriptor&& other) noexcept : fd_(other.release()) {}
    KFileDescriptor& operator=(KFileDescriptor&& other) noexcept;
    KFileDescriptor(const KFileDescriptor&) = delete;
    KFileDescriptor& operator=(const KFileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isValid() const { return fd_ >= 0; }
    // Closes the descriptor held (if any) and takes fd instead.
    void reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int release();
    // Appends every byte a non-blocking descriptor holds now: 0 once it has none left, -1 at
    // its end (the peer closed), else the errno of the failed read.
    int readAvailable(std::vector<unsigned char>& bytes) const;

private:
    int fd_ = -1;
};

} // namespace kesto
