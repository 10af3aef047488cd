#include "process/freedmemory.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Trimming walks the heap and costs milliseconds: worth it only where much lies free, as after
// rows of long answers, and not after a rescan of ordinary rows.
constexpr size_t WorthTrimming = 16 * 1024 * 1024;

} // namespace

void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    if (mallinfo2().fordblks >= WorthTrimming)
        malloc_trim(0);
#endif
}
