#pragma once

#include <QString>

// The words for a request that could not go out, as the window shows them: the cause in terms
// of the user's computer and network, and what to do about it, ending with the step that
// brings the scanner back.

// The request to host and port could not be sent; `error` is the errno of the failed send,
// `systemText` what the socket said.
QString SendFailureText(const QString &host, int port, int error, const QString &systemText);

// What a refused send of the request means and what mends it, for the errno `error`: a whole
// sentence or two, ending with the step that brings the scanner back.
QString SendRemedyText(int error);

// No adapter could carry the request: none is up, allows broadcasts and holds an IPv4 address.
QString NoNetworkText(const QString &destination);
