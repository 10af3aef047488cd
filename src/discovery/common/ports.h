/* The two UDP ports of the discovery exchange: the request leaves the scanner's port for the
 * devices' port, and every answer comes back to the scanner's port. Plain C as well as C++, so
 * that the bind helper (src/bindhelper), which is written in C, binds the same port. */
#pragma once

#ifdef __cplusplus
namespace Discovery {
#endif

enum { ScannerPort = 1010, DevicePort = 8002 };

#ifdef __cplusplus
} // namespace Discovery
#endif
