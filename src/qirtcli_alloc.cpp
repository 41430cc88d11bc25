/*
 * qirtcli_alloc.cpp: the tool's allocation functions.
 *
 * qirtcli never throws: every block is asked for with new (std::nothrow)
 * and checked. Allocating straight from malloc keeps the C++ exception
 * runtime (and its start-up pool) out of the binary.
 *
 * A release build links the tool without any C++ runtime (QIRTCLI_NO_CXX_RUNTIME):
 * these functions and the one object the tool takes from the runtime,
 * std::nothrow, are then all of it.
 */
#include <stdlib.h>

#include <new>

#ifdef QIRTCLI_NO_CXX_RUNTIME
namespace std {
const nothrow_t nothrow{};
}
#endif

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return malloc(size != 0 ? size : 1);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return malloc(size != 0 ? size : 1);
}

/* The plain forms are not used by the tool; they never return null. */
void *operator new(std::size_t size)
{
    void *block = malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        abort();
    }
    return block;
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void *block) noexcept
{
    free(block);
}

void operator delete[](void *block) noexcept
{
    free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    free(block);
}

void operator delete[](void *block, std::size_t) noexcept
{
    free(block);
}
