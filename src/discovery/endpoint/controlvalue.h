#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <optional>

// The first control message of `level` and `type` in a received message's control data, as a
// Value, if one is there whole. A message whose length claims more than the control data holds,
// or less than a Value, is passed over: what a truncated hand-over (MSG_CTRUNC) or a
// misbehaving system leaves is never read past its end.
template<typename Value> std::optional<Value> ControlValue(msghdr &header, int level, int type)
{
    if (header.msg_control == nullptr)
        return std::nullopt;
    const auto *const begin = static_cast<const unsigned char *>(header.msg_control);
    const size_t length = header.msg_controllen;
    for (cmsghdr *control = CMSG_FIRSTHDR(&header); control;
         control = CMSG_NXTHDR(&header, control)) {
        const size_t offset = size_t(reinterpret_cast<const unsigned char *>(control) - begin);
        if (control->cmsg_len > length - offset)
            return std::nullopt; // this one, and any after it, lie past the end
        if (control->cmsg_level == level && control->cmsg_type == type
            && control->cmsg_len >= CMSG_LEN(sizeof(Value))) {
            Value value {};
            std::memcpy(&value, CMSG_DATA(control), sizeof value);
            return value;
        }
    }
    return std::nullopt;
}
