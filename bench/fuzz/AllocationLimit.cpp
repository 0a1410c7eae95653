// One allocation through operator new may take at most 256 MiB in this program.
// The installer is a 32-bit process: whether a larger block can be had depends on
// how its address space happens to be laid out, so a reader that asks for one
// crashes in one process and not in the next. Above the limit the campaign's
// readers fail at once (std::bad_alloc), the same in every process.
#include <stdlib.h>

#include <new>

namespace {

const size_t kMaxAllocation = (size_t)256 << 20;

void* Allocate(size_t nSize)
{
    void* pv = nSize <= kMaxAllocation ? malloc(nSize ? nSize : 1) : nullptr;
    if (!pv)
        throw std::bad_alloc();
    return pv;
}

void* AllocateNoThrow(size_t nSize) noexcept
{
    return nSize <= kMaxAllocation ? malloc(nSize ? nSize : 1) : nullptr;
}

}  // namespace

void* operator new(size_t nSize) { return Allocate(nSize); }
void* operator new[](size_t nSize) { return Allocate(nSize); }
void* operator new(size_t nSize, const std::nothrow_t&) noexcept { return AllocateNoThrow(nSize); }
void* operator new[](size_t nSize, const std::nothrow_t&) noexcept { return AllocateNoThrow(nSize); }
void operator delete(void* pv) noexcept { free(pv); }
void operator delete[](void* pv) noexcept { free(pv); }
void operator delete(void* pv, size_t) noexcept { free(pv); }
void operator delete[](void* pv, size_t) noexcept { free(pv); }
void operator delete(void* pv, const std::nothrow_t&) noexcept { free(pv); }
void operator delete[](void* pv, const std::nothrow_t&) noexcept { free(pv); }
