/* How many sockets the bind helper binds to the scanner's port, as one group that shares it.
 * Plain C as well as C++, so that the helper (src/bindhelper), which is written in C, and the
 * scanner that takes the sockets agree. Chosen by measuring bursts of answers on a stock
 * receive buffer (docs/measurements.md). */
#pragma once

enum { HelperGroupSize = 8 };
