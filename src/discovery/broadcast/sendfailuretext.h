#pragma once

#include "discovery/common/programwords.h"

#include <QString>

// The words for a request that could not go out: the cause in terms of the user's computer and
// network, and what to do about it, ending with the step that brings the scan back, in the
// words of the program that shows it.

// The request to host and port could not be sent; `error` is the errno of the failed send,
// `systemText` what the socket said.
QString SendFailureText(const QString &host, int port, int error, const QString &systemText,
                        const ProgramWords &words = {});

// What a refused send of the request means and what mends it, for the errno `error`: a whole
// sentence or two, ending with the step that brings the scan back.
QString SendRemedyText(int error, const ProgramWords &words = {});

// No adapter could carry the request: none is up, allows broadcasts and holds an IPv4 address.
QString NoNetworkText(const QString &destination, const ProgramWords &words = {});
