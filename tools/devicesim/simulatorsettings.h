#pragma once

#include "addressrange.h"
#include "deviceanswers.h"
#include "discovery/common/ports.h"

#include <QHostAddress>
#include <QList>

#include <optional>

// What each answer of a burst holds.
enum class BurstPayload {
    Answer, // a generated device answer
    Random, // random bytes, of a random size
    Empty, // nothing: a datagram of no bytes
    Filler, // x's, no device answer
};

struct SimulatorSettings
{
    QHostAddress listenAddress {QHostAddress::AnyIPv4};
    quint16 port = Discovery::DevicePort;
    // The port answers leave from; 0 lets the system choose.
    quint16 sourcePort = 0;
    QList<SimulatedDevice> devices;
    // 0 answers with the devices; otherwise with this many generated answers.
    qsizetype burstCount = 0;
    // Where burst answers come from; without it, the devices' addresses in turn.
    std::optional<AddressRange> burstSources;
    // Bytes of every burst answer, its description padded to reach them; 0 leaves each answer
    // its own size.
    qsizetype burstSize = 0;
    // Microseconds between two batches of a burst.
    int burstPauseUs = 0;
    // Burst answers a second, sent at an even pace; 0 sends them back to back.
    int burstRate = 0;
    // Seconds for which a burst is sent round and round after a request; 0 sends it once.
    int floodSeconds = 0;
    BurstPayload burstPayload = BurstPayload::Answer;
    QList<MalformedKind> malformed;
    int delayMs = 0;
    // Answers every datagram that reaches the port, not only the scanner's request.
    bool answerAnything = false;
    // Answers as separate hosts, as real devices do: each device only a request sent to its
    // own address, to this broadcast address (its network's, host byte order) or to
    // 255.255.255.255.
    bool separateHosts = false;
    quint32 hostsBroadcast = 0xffffffff;
    // 0 runs until terminated.
    qsizetype requestLimit = 0;
};
