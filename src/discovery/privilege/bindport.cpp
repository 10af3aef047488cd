#include "discovery/privilege/privilegedbind.h"

#include "discovery/privilege/bindfailuretext.h"
#include "discovery/privilege/portgroup.h"
#include "discovery/privilege/portholder.h"

#include "discovery/common/systemerror.h"

#include <cerrno>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

// Binding the port directly, where this process may; the helper takes over where it may not.

namespace {

// Binds `count` sockets to `port` into `sockets`, as BindPort does without the helper. Gives 0
// or the errno of the failure.
int bindDirectly(int port, int count, std::vector<Descriptor> &sockets)
{
    std::vector<int> bound(size_t(count), -1);
    const int error = BindPortGroup(port, count, bound.data());
    if (error == 0) {
        for (const int socket : bound)
            sockets.emplace_back(socket);
    }
    return error;
}

} // namespace

BoundSockets BindPort(int port, int count, const ProgramWords &words)
{
    std::vector<Descriptor> sockets;
    const int error = bindDirectly(port, count, sockets);
    if (error == 0)
        return {std::move(sockets), Outcome::success()};
    if (error == EADDRINUSE)
        return {{}, Outcome::failure(PortInUseText(port, PortHolderText(port), words))};
    if (error == EMFILE)
        return {{}, Outcome::failure(DescriptorLimitText(count, OpenFileLimit(), words))};
    if ((error != EACCES && error != EPERM) || port != HelperPort)
        return {{},
                Outcome::failure(
                    u"Port %1 could not be bound: %2."_s.arg(port).arg(SystemErrorText(error)))};

    BoundSockets bound = BindThroughHelper(BindHelperPath(), HelperTimeLimit, words);
    if (bound.outcome && bound.sockets.size() > size_t(count))
        bound.sockets.resize(size_t(count)); // the rest close, and leave the group
    return bound;
}
