#pragma once

#include <cstddef>

// An uninitialised block of memory that owns its bytes. Large blocks are
// mapped straight from the operating system: they never fragment the heap,
// never wait for the allocator to tidy up after others, go back to the
// system when freed, and on Linux may be backed by huge pages. Small blocks
// come from the heap.
class MemoryBlock {
public:
    MemoryBlock() = default;
    // Fails with std::bad_alloc when the memory is not available.
    explicit MemoryBlock(size_t size);
    ~MemoryBlock();
    MemoryBlock(MemoryBlock&& other) noexcept;
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    char* data() const { return m_data; }
    size_t size() const { return m_size; }

    // Blocks at least this large are mapped from the system.
    static constexpr size_t kMappedFrom = size_t(256) << 10;

private:
    void release() noexcept;

    char* m_data = nullptr;
    size_t m_size = 0;
    bool m_mapped = false;
};
