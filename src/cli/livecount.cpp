#include "cli/livecount.h"

#include "cli/localewriter.h"
#include "scan/scan.h"

using namespace Qt::StringLiterals;

namespace {

// How often the live count on a terminal is brought up to date.
constexpr std::chrono::milliseconds LiveCountInterval {100};

} // namespace

QString DevicesFoundText(int count)
{
    return count == 1 ? u"1 device found"_s : u"%1 devices found"_s.arg(count);
}

LiveCount::LiveCount(const Scan &scan, const LocaleWriter &people, bool shown, QObject *parent)
    : QObject(parent)
    , m_scan(scan)
    , m_people(people)
    , m_shown(shown)
{
    m_timer.setInterval(LiveCountInterval);
    connect(&m_timer, &QTimer::timeout, this, &LiveCount::show);
}

void LiveCount::start()
{
    if (!m_shown)
        return;
    show();
    m_timer.start();
}

void LiveCount::stop()
{
    m_timer.stop();
    erase();
}

void LiveCount::show()
{
    const QString line = tr("Listening: %1").arg(DevicesFoundText(m_scan.placed()));
    // Drawn again only when it says something new, or after the output took its place.
    if (m_onScreen && line == m_line)
        return;
    m_line = line;
    m_onScreen = m_people.toErrors(u"\r\x1b[K"_s + line);
}

void LiveCount::erase()
{
    if (m_onScreen)
        m_people.toErrors(u"\r\x1b[K");
    m_onScreen = false;
}
