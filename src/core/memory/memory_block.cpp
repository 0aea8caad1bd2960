/*
 * Gets and frees raw memory blocks, from system page mappings or the heap depending on size. The
 * constructor makes that choice once and records it, since release() must free by the same route.
 * Moves hand over pointer, size and route together and leave the source empty, so each block is
 * freed once.
 */
#include "core/memory/memory_block.h"

#include <new>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

char* mapPages(size_t size) {
#if defined(_WIN32)
    void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) throw std::bad_alloc();
#else
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Fewer page faults while a large result is filled; only a hint.
    if (size >= (size_t(4) << 20)) madvise(p, size, MADV_HUGEPAGE);
#endif
#endif
    return static_cast<char*>(p);
}

void unmapPages(char* p, size_t size) {
#if defined(_WIN32)
    (void)size;
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, size);
#endif
}

}  // namespace

// With the threshold at 262144 bytes, a request of 262143 still comes from the heap.
MemoryBlock::MemoryBlock(size_t size) : m_size(size), m_mapped(size >= kMappedFrom) {
    m_data = m_mapped ? mapPages(size) : new char[size];
}

MemoryBlock::~MemoryBlock() { release(); }

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, false)) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
    if (this != &other) {
        // The block held so far must go before its pointer is overwritten, or it would leak.
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

void MemoryBlock::release() noexcept {
    if (!m_data) return;
    if (m_mapped)
        unmapPages(m_data, m_size);
    else
        delete[] m_data;
    m_data = nullptr;
}
