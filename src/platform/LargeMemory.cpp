#include "platform/LargeMemory.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace
{

#if defined(Q_OS_LINUX)
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kMapped = std::size_t(1) << 20; // from here on, mapped in huge pages

std::size_t mappedLength(std::size_t bytes)
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}
#endif

} // namespace

void *allocateLarge(std::size_t bytes)
{
#if defined(Q_OS_LINUX)
    if (bytes >= kMapped) {
        const std::size_t length = mappedLength(bytes);
        // A huge page more than needed, so that an aligned stretch lies within; the ends
        // beyond it go back at once.
        const std::size_t over = length + kHugePage;
        void *map = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) throw std::bad_alloc();
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(map);
        const std::uintptr_t aligned = (at + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
        if (aligned > at) munmap(map, aligned - at);
        if (const std::size_t tail = at + over - (aligned + length))
            munmap(reinterpret_cast<void *>(aligned + length), tail);
        void *block = reinterpret_cast<void *>(aligned);
#if defined(MADV_HUGEPAGE)
        madvise(block, length, MADV_HUGEPAGE); // a refusal leaves ordinary pages
#endif
        return block;
    }
#endif
    void *block = std::malloc(bytes ? bytes : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void freeLarge(void *block, std::size_t bytes)
{
    if (!block) return;
#if defined(Q_OS_LINUX)
    if (bytes >= kMapped) {
        munmap(block, mappedLength(bytes));
        return;
    }
#else
    (void)bytes;
#endif
    std::free(block);
}
