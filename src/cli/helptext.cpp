/*
 * Supplies the two texts that vantrel-scan prints about itself, both fixed literals but for the
 * version number filled in at the call.
 */
#include "cli/helptext.h"

#include <QCoreApplication>
#include <QString>

using namespace Qt::StringLiterals;

QString HelpText()
{
    // A raw literal is printed just as it stands here: line breaks, blanks and quotes need no
    // escapes, and a backslash would show as one. The text starts right behind the opening
    // parenthesis, so that no empty line comes before the usage line, and it ends with a line
    // break of its own. A closing parenthesis directly followed by a double quote would end the
    // literal early, so the text must not hold that pair. The limits and defaults named here
    // (32767 devices, 2 seconds, 3 missed scans, 10000 requests a second) are typed by hand and
    // not taken from constants, so a change to one of them in the code has to be repeated here. An
    // option's further lines are indented two columns deeper than its first.
    return uR"(Usage: vantrel-scan [OPTION]...
Find the Vantrel devices on the local network: broadcast the discovery request
from UDP port 1010 through every attached network, listen for the answers for
a while, and print one row per answer, the rows of the Vantrel Network
Scanner.

  -t, --time=SECONDS     listen this long after the last request: seconds
                           from 0.001 to 3600 (2.5), or milliseconds with ms
                           (500ms); the default is 2
  -c, --count=N          stop as soon as N devices have answered (1 to
                           32767); the scan succeeds only if they did
  -i, --interface=NAME   send the request only through the network adapter
                           NAME (as 'ip link' names it); repeat the option or
                           separate names by commas for several
  -f, --format=FORMAT    print as FORMAT: table (aligned columns), tsv (one
                           line a device, tab-separated, escaped for
                           scripts), csv (as the scanner's Save As CSV), json
                           (an array of objects) or jsonl (one object a line,
                           as each device answers); the default is table on
                           a terminal, tsv otherwise; openmetrics writes the
                           node exporter's text format
  -o, --output=FILE      with --format openmetrics: write FILE (- for
                           standard output), replacing it whole once the
                           scan has ended; FILE must be new or a regular
                           file of your own, in a folder that others may
                           not write or that has the sticky bit (/tmp)
  -w, --watch=INTERVAL   scan again every INTERVAL (30s, 5m, 1h; longer than
                           --time) and print what appeared, changed or went
                           away: one JSON line an event into a pipe (jsonl),
                           a readable line on a terminal (table)
      --gone-after=N     in a watch, a device is gone once it missed N scans
                           in a row; the default is 3
      --known=FILE       in a watch, compare the first scan with FILE, a list
                           written by 'vantrel-scan -f json', and report only
                           the differences
      --target=TARGET    also ask the devices at TARGET, beyond the attached
                           networks: an address (10.20.5.7, or a directed
                           broadcast such as 10.20.5.255), a block
                           (10.20.0.0/22: each host address) or a range
                           (10.20.0.10-10.20.0.99); repeat the option or
                           separate targets by commas for several; addresses
                           that the broadcast reaches are not asked again
      --rate=N           send at most N requests a second to the targets;
                           the default is 10000
  -q, --quiet            print no live count and no final count
  -h, --help             display this help and exit
  -V, --version          output version information and exit

The devices go to standard output; warnings, and on a terminal a live count,
go to standard error.

Exit status:
 0  at least one device answered (with --count, N devices did)
 1  no device answered (with --count, fewer than N did)
    (a watch runs until SIGINT or SIGTERM ends it: 130 or 143)
 2  the scan could not be made (port 1010 cannot be bound, the request cannot
    be sent, a wrong option or target, or the output cannot be written or
    is refused)

Full documentation: man vantrel-scan
)"_s;
}

QString VersionText()
{
    // The place marker is filled by arg(), so unlike in the help text a percent sign followed by a
    // digit would be taken for a marker here. The version is read at each call and has to be set
    // on the application beforehand. The line break before the closing parenthesis ends the last
    // line printed.
    return uR"(vantrel-scan (Vantrel Network Scanner) %1
Copyright (C) 2026 Vantrel. All rights reserved.
)"_s.arg(QCoreApplication::applicationVersion());
}
