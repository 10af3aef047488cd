#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <future>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A file of a kind that a reader of the user's regular files must refuse at once rather than
// wait on or read without end, made in a folder of the test's for as long as it lives.
class OddFile
{
public:
    enum Kind {
        FifoWithoutWriter, // opening it to read waits for a writer
        FifoWithSilentWriter, // a writer holds it open and writes nothing: a read waits
        LinkToFifo, // a symbolic link to a FIFO without a writer
        Device, // /dev/zero, which never ends
        Folder,
        Socket, // a UNIX socket bound at the path
    };

    // Made at `path`, but for the device, which is the system's.
    OddFile(Kind kind, const QString &path)
        : m_path(path)
    {
        const QByteArray name = QFile::encodeName(m_path);
        switch (kind) {
        case FifoWithoutWriter:
            m_made = ::mkfifo(name.constData(), 0600) == 0;
            m_fifo = m_path;
            break;
        case FifoWithSilentWriter:
            m_made = ::mkfifo(name.constData(), 0600) == 0;
            m_fifo = m_path;
            // Read and write: it opens at once, and is the writer that never writes.
            m_held = m_made ? ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
            m_made = m_held >= 0;
            break;
        case LinkToFifo:
            m_fifo = path + QStringLiteral(".fifo");
            m_made = ::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) == 0
                && QFile::link(m_fifo, m_path);
            break;
        case Device:
            m_path = QStringLiteral("/dev/zero");
            m_made = QFile::exists(m_path);
            break;
        case Folder:
            m_made = QDir().mkpath(m_path);
            break;
        case Socket: {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            m_made = std::size_t(name.size()) < sizeof address.sun_path;
            if (!m_made)
                break;
            std::copy(name.begin(), name.end(), address.sun_path);
            m_held = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            m_made = m_held >= 0
                && ::bind(m_held, reinterpret_cast<const sockaddr *>(&address), sizeof address)
                    == 0;
            break;
        }
        }
    }
    ~OddFile()
    {
        if (m_held >= 0)
            ::close(m_held);
    }
    OddFile(const OddFile &) = delete;
    OddFile &operator=(const OddFile &) = delete;

    bool isMade() const { return m_made; }
    QString path() const { return m_path; }

    // Lets go of a reader that waits on the FIFO: its writer closes, and a writer that comes
    // and goes ends the wait of an open.
    void release()
    {
        if (m_held >= 0)
            ::close(std::exchange(m_held, -1));
        if (m_fifo.isEmpty())
            return;
        const int writer
            = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }

private:
    QString m_path;
    QString m_fifo; // the FIFO behind the path, where there is one
    int m_held = -1; // a descriptor the file is held open by
    bool m_made = false;
};

// Runs `read` on a thread of its own and waits up to `boundMs` for its result. A read that
// still waits on `file` by then is let go (OddFile::release) and nothing is returned, so that
// a test of a read that blocks fails rather than hangs.
template<typename Read>
auto readLettingGo(Read read, OddFile &file, int boundMs) -> std::optional<decltype(read())>
{
    auto result = std::async(std::launch::async, read);
    if (result.wait_for(std::chrono::milliseconds(boundMs)) == std::future_status::ready)
        return result.get();
    // Now and then until it has ended: a reader may open the FIFO again.
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        file.release();
    return std::nullopt;
}
