#include "discovery/endpoint/castcounters.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>

namespace {

// A file of /proc whole; empty where it cannot be read.
std::string readAll(const char *path)
{
    std::string text;
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return text;
    std::array<char, 4096> chunk {};
    while (true) {
        const ssize_t size = ::read(file, chunk.data(), chunk.size());
        // A signal can interrupt the read before any byte has come; that is no end of the file.
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            break;
        text.append(chunk.data(), size_t(size));
    }
    ::close(file);
    return text;
}

std::string_view nextLine(std::string_view &text)
{
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline takes all the rest: `end + 1` would wrap to 0 there, nothing
    // would be removed, and the loop in ProcNetCounter would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

std::string_view nextField(std::string_view &line)
{
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        // Emptying a line of mere spaces lets the caller's loop over the names end.
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const size_t end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

// /proc/self/net rather than its link /proc/net, which is gone where /proc shows processes
// alone (the metrics service's ProcSubset=pid).
std::optional<quint64> ignoredCasts()
{
    return ProcNetCounter(readAll("/proc/self/net/snmp"), "Udp", "IgnoredMulti");
}

std::optional<quint64> receivedCasts()
{
    const std::string netstat = readAll("/proc/self/net/netstat");
    const std::optional<quint64> broadcasts = ProcNetCounter(netstat, "IpExt", "InBcastPkts");
    const std::optional<quint64> multicasts = ProcNetCounter(netstat, "IpExt", "InMcastPkts");
    if (!broadcasts || !multicasts)
        return std::nullopt;
    return *broadcasts + *multicasts;
}

} // namespace

std::optional<quint64> ProcNetCounter(std::string_view text, std::string_view section,
                                      std::string_view name)
{
    while (!text.empty()) {
        std::string_view names = nextLine(text);
        // The colon is part of the comparison, so "Udp" does not match a line that opens with
        // "UdpLite:".
        if (nextField(names) != std::string(section) + ':')
            continue;
        std::string_view values = nextLine(text);
        if (nextField(values) != std::string(section) + ':')
            return std::nullopt;
        while (!names.empty()) {
            const std::string_view field = nextField(names);
            // Taken before the name is compared, so that both lines stay at the same column.
            const std::string_view value = nextField(values);
            if (field != name)
                continue;
            quint64 number = 0;
            const auto [end, error]
                = std::from_chars(value.data(), value.data() + value.size(), number);
            // A value that is missing, too large for 64 bits or followed by other characters, such
            // as "12x", is refused whole.
            if (value.empty() || error != std::errc() || end != value.end())
                return std::nullopt;
            return number;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// A cast is counted received before it is counted ignored. IP's count is taken first here, so
// that only a cast on its way between the two counts at this very moment can be counted ignored
// later without having been counted received after.
std::optional<CastCounters> CastCountersBefore()
{
    const std::optional<quint64> received = receivedCasts();
    const std::optional<quint64> ignored = ignoredCasts();
    if (!received || !ignored)
        return std::nullopt;
    return CastCounters {*received, *ignored};
}

// UDP's count first: every cast it counts ignored, IP counted received before.
std::optional<CastCounters> CastCountersAfter()
{
    const std::optional<quint64> ignored = ignoredCasts();
    const std::optional<quint64> received = receivedCasts();
    if (!received || !ignored)
        return std::nullopt;
    return CastCounters {*received, *ignored};
}

std::optional<quint64> CastsBetween(const CastCounters &before, const CastCounters &after)
{
    // The counts are unsigned: these checks come before the subtraction below, which would
    // otherwise wrap to a huge number.
    if (after.received < before.received || after.ignored < before.ignored
        || after.ignored - before.ignored > after.received - before.received)
        return std::nullopt;
    // With received going from 100 to 140 and ignored from 10 to 15, this gives 40 - 5 = 35.
    return (after.received - before.received) - (after.ignored - before.ignored);
}
