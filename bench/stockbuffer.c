/* A stock desktop's cap on receive buffers, for one process: preloaded, it caps every request
 * for a socket's receive buffer at 212,992 bytes, the stock net.core.rmem_max, as the kernel
 * of such a desktop does (which then doubles it). The benchmarks run vantrel-scan with it,
 * on a machine whose own limit is higher. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <sys/socket.h>

enum { StockLimit = 212992 };

int setsockopt(int socket, int level, int name, const void *value, socklen_t length)
{
    static int (*next)(int, int, int, const void *, socklen_t);
    if (!next) {
        /* dlsym gives an object pointer; POSIX guarantees it converts to the function's. */
        void *symbol = dlsym(RTLD_NEXT, "setsockopt");
        memcpy(&next, &symbol, sizeof next);
    }
    if (level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_RCVBUFFORCE)
        && length == sizeof(int) && *(const int *)value > StockLimit) {
        const int capped = StockLimit;
        return next(socket, level, SO_RCVBUF, &capped, sizeof capped);
    }
    return next(socket, level, name, value, length);
}
