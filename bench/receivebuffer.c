/* Preloaded into vantrel-scan by the benchmarks' trials. It tells the trial the receive buffers
 * the command's sockets were granted: after each request for one, the sum of the granted sizes
 * and the number of sockets so far are written to the file VANTREL_GRANTED_BUFFER_FILE names. With
 * VANTREL_STOCK_BUFFER=1 it also caps every request at 212,992 bytes, the stock net.core.rmem_max,
 * as the kernel of a stock desktop does (which then doubles it), on a machine whose own limit is
 * higher. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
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
    if (level != SOL_SOCKET || (name != SO_RCVBUF && name != SO_RCVBUFFORCE)
        || length != sizeof(int))
        return next(socket, level, name, value, length);

    int requested = *(const int *)value;
    const char *stock = getenv("VANTREL_STOCK_BUFFER");
    if (stock && strcmp(stock, "1") == 0 && requested > StockLimit) {
        requested = StockLimit;
        name = SO_RCVBUF;
    }
    const int result = next(socket, level, name, &requested, sizeof requested);
    /* One request a socket: the endpoint asks once for each socket of its group. */
    static long total;
    static int sockets;
    const char *report = getenv("VANTREL_GRANTED_BUFFER_FILE");
    int granted = 0;
    socklen_t size = sizeof granted;
    if (report && getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &size) == 0) {
        total += granted;
        ++sockets;
        FILE *file = fopen(report, "w");
        if (file) {
            fprintf(file, "%ld %d\n", total, sockets);
            fclose(file);
        }
    }
    return result;
}
