#include "discovery/privilege/privilegedbind.h"

#include "discovery/privilege/bindfailuretext.h"

#include "discovery/common/systemerror.h"

#include <cerrno>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

// Binding the port directly, where this process may; the helper takes over where it may not.

namespace {

// A socket bound to `port` on every local IPv4 address, sharing it with the rest of its group
// where `shared`; or none, the reason in errno.
Descriptor bindSocket(int port, bool shared)
{
    Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return socket;
    const int on = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if ((shared && ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
        || ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address)
            != 0) {
        const int error = errno;
        socket.reset();
        errno = error;
    }
    return socket;
}

// Binds `count` sockets to `port` into `sockets`, as BindPort does without the helper. Gives 0
// or the errno of the failure.
int bindDirectly(int port, int count, std::vector<Descriptor> &sockets)
{
    // The exclusive bind fails wherever another socket holds the port, shared or not.
    Descriptor exclusive = bindSocket(port, false);
    if (exclusive.get() < 0)
        return errno;
    if (count == 1) {
        sockets.push_back(std::move(exclusive));
        return 0;
    }
    exclusive.reset();
    for (int i = 0; i < count; ++i) {
        sockets.push_back(bindSocket(port, true));
        if (sockets.back().get() < 0) {
            const int error = errno;
            sockets.clear();
            return error;
        }
    }
    return 0;
}

} // namespace

BoundSockets BindPort(int port, int count, const ProgramWords &words)
{
    std::vector<Descriptor> sockets;
    const int error = bindDirectly(port, count, sockets);
    if (error == 0)
        return {std::move(sockets), Outcome::success()};
    if (error == EADDRINUSE)
        return {{}, Outcome::failure(PortInUseText(port, words))};
    if ((error != EACCES && error != EPERM) || port != HelperPort)
        return {{},
                Outcome::failure(
                    u"Port %1 could not be bound: %2."_s.arg(port).arg(SystemErrorText(error)))};

    BoundSockets bound = BindThroughHelper(BindHelperPath(), HelperTimeLimit, words);
    if (bound.outcome && bound.sockets.size() > size_t(count))
        bound.sockets.resize(size_t(count)); // the rest close, and leave the group
    return bound;
}
