#pragma once

#include "discovery/common/programwords.h"
#include "discovery/reply/devicerecord.h"

#include <QString>

#include <optional>

class DeviceTable;
class UDPEndpoint;

// What a scan tells its user about a step that failed, or did only part of its work: what
// could not be done, and why.
struct ScanWarning
{
    QString what;
    QString reason; // ends with what to do about it
};

// What became of Rescan's steps.
struct RescanResult
{
    bool bound = false; // port 1010 is bound afresh: requests to targets can still go out
    bool sent = false; // the request is on the wire, through at least one network
    QString request; // the request text, once port 1010 is bound
    // Why the scan could not be made (sent is false), or the networks the request missed.
    std::optional<ScanWarning> warning;
};

// Rescan's steps, in their order: the endpoint closed and bound afresh to port 1010 (directly
// or through the bind helper), the table emptied, the request sent through every attached
// network. A step that fails ends them there; the steps before it stand.
RescanResult RunRescan(UDPEndpoint &endpoint, DeviceTable &table);

// The reply step for the datagram being raised: its text replaces the reply buffer, and a
// device answer replaces the last record and is placed in the table.
void RunReplyStep(UDPEndpoint &endpoint, DeviceTable &table, QString &replyBuffer,
                  DeviceRecord &lastRecord);

// The words for `count` answers that the system dropped at the socket since the bind.
QString LostAnswersText(qint64 count, const ProgramWords &words = {});

// The words for `count` device answers that found every row of the table taken.
QString TableFullText(qint64 count);
