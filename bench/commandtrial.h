#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// The command vantrel-scan as a receiver: started as a child process (VANTREL_TOOLS_DIR's)
// once `startSender` has the simulator listening, told to stop after `expected` devices, its
// tab-separated lines read as they come. The request is seen on the wire on the scanner's
// adapter scan0, by a packet socket. The library VANTREL_RECEIVE_BUFFER_PRELOAD names is
// preloaded into it: it tells the receive buffer the command was granted, and with
// `stockBuffer` caps its request as a stock desktop does. Gives the figures, or "error".
QJsonObject runCommandTrial(qint64 expected, bool stockBuffer,
                            const std::function<QString()> &startSender);

// The command as the receiver of a flood that starts `answerDelayMs` after its request (the
// simulator's --delay-ms) and lasts less than `listenSeconds`: its resident memory when its
// request is seen, its peak from then on (VmHWM, reset at the request), and the lines it
// printed. Gives the figures, or "error".
QJsonObject runCommandFlood(int listenSeconds, bool stockBuffer,
                            const std::function<QString()> &startSender);
