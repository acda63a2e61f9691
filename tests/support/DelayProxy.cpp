/*
 * Forwards bytes between loopback clients and one server port, each piece after a delay, in a
 * single thread around poll(). start() opens the listener and a wake pipe and launches run();
 * stop() writes to the pipe, joins the thread and then closes the descriptors. In run(), every
 * accepted client gets a Link with two Direction queues: receive() stamps incoming data with its
 * due time, and flush() sends what is due to the other side. The delay, the stop flag and the
 * round trip count are atomics because the test's thread uses them while run() is at work.
 */
#include "DelayProxy.h"
#include "Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    // Without this, Nagle's algorithm could hold small packets back and add waiting time to the
    // set delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Data of one direction waiting for its time.
struct Direction
{
    struct Piece
    {
        Clock::time_point due;
        std::string bytes;
    };
    // Sent strictly in order of arrival: after the delay has been lowered, a newer piece that is
    // due earlier still waits behind the first one.
    std::deque<Piece> pieces;
    size_t written = 0; // of the first piece
    bool ended = false; // the sender closed its side

    bool due(Clock::time_point now) const { return !pieces.empty() && pieces.front().due <= now; }
    // Writes what is due to `fd`; false when `fd` is gone.
    bool flush(int fd, Clock::time_point now)
    {
        while (due(now)) {
            const std::string &bytes = pieces.front().bytes;
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would end the test program.
            const ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            // A full socket buffer or a signal is no loss: the piece stays in the queue and is
            // tried again in a later round.
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            written += size_t(n);
            // Only part of it fitted. The rest stays first in the queue with `written` marking
            // where to go on.
            if (written < bytes.size())
                return true;
            pieces.pop_front();
            written = 0;
        }
        return true;
    }
};

// One client connection and its connection to the server.
struct Link
{
    int client = -1;
    int server = -1;
    Direction up;   // client to server
    Direction down; // server to client
    // The client sent a request that the server has not answered yet.
    bool awaitingAnswer = false;
    bool broken = false;

    ~Link()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
    // An end on either side closes the whole link, but only after the data that side sent before
    // has been passed on.
    bool finished() const
    {
        return broken || (up.ended && up.pieces.empty()) || (down.ended && down.pieces.empty());
    }
};

// Reads what `fd` has into `into` (due after `delay`); false at its end.
bool receive(int fd, Direction &into, std::chrono::milliseconds delay, bool &gotData)
{
    char buffer[65536];
    gotData = false;
    // Reads until the socket is empty, which needs a non-blocking socket; a blocking one would
    // hold up all links here.
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.pieces.push_back({Clock::now() + delay, std::string(buffer, size_t(n))});
            gotData = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes mean an orderly close; any other error is treated as the end as well.
        into.ended = true;
        return false;
    }
}

} // namespace

DelayProxy::DelayProxy(int targetPort, std::chrono::milliseconds delay, std::chrono::seconds lifetime)
    : m_targetPort(targetPort)
    , m_delay(delay)
    , m_lifetime(lifetime)
{
}

DelayProxy::~DelayProxy() { stop(); }

void DelayProxy::start()
{
    // Allows a second start(). It also sets m_stopping, which therefore has to be cleared again
    // before the new thread begins.
    stop();
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    const int on = 1;
    // Binding to port 0 lets the kernel choose the port, and getsockname() writes the chosen one
    // back into `address`.
    if (m_listener < 0 || setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe(m_wake) != 0) {
        stop();
        throw std::runtime_error("the delaying proxy cannot listen on loopback");
    }
    setNonBlocking(m_listener);
    m_port = ntohs(address.sin_port);
    m_stopping = false;
    m_roundTrips = 0;
    m_thread = std::thread([this] { run(); });
}

void DelayProxy::stop()
{
    // The flag is set before the byte is written, so that run(), woken from poll(), finds it. The
    // thread must be joined before the descriptors are closed, because it polls them. On an object
    // that was never started, each step finds nothing to do.
    m_stopping = true;
    if (m_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int *fd : {&m_listener, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_port = 0;
}

QString DelayProxy::connectionString(const QString &file) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(file);
}

void DelayProxy::run()
{
    const Clock::time_point end = Clock::now() + m_lifetime;
    std::list<Link> links;
    std::vector<pollfd> fds;
    std::vector<Link *> owners;
    while (!m_stopping && Clock::now() < end) {
        Clock::time_point wakeAt = end;
        fds.clear();
        owners.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listener, POLLIN, 0});
        // Entry i of `owners` belongs to entry i of `fds`; the wake pipe and the listener have no
        // link, so links begin at index 2.
        owners.resize(2, nullptr);
        for (Link &link : links) {
            for (const auto &[fd, in, out] : {std::tuple{link.client, &link.up, &link.down},
                                              std::tuple{link.server, &link.down, &link.up}}) {
                // A closed socket stays readable for good, so asking for input after the end would
                // make poll() return at once.
                short events = in->ended ? 0 : POLLIN;
                // Room for writing is asked for only when data is due, as an idle socket is nearly
                // always writable. Data due later shortens the wait instead.
                if (!out->pieces.empty()) {
                    if (out->pieces.front().due <= Clock::now())
                        events |= POLLOUT;
                    else
                        wakeAt = std::min(wakeAt, out->pieces.front().due);
                }
                fds.push_back({fd, events, 0});
                owners.push_back(&link);
            }
        }
        // Rounded up: a piece due in 2.6 ms gives a timeout of 3. Rounding down would wake too
        // early and then spin with a timeout of 0.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now());
        if (::poll(fds.data(), fds.size(), int(std::max<long>(0, wait.count()))) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            // The listener does not block, so accept() fails once no client is waiting and the
            // loop ends. The new links are polled from the next round on; being in a list, they do
            // not move the ones `owners` points to.
            for (int client; (client = ::accept(m_listener, nullptr, nullptr)) >= 0;) {
                Link &link = links.emplace_back();
                link.client = client;
                link.server = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in target = loopback(m_targetPort);
                // The socket still blocks here, so connect() gives its final result. A refused
                // link is dropped at the end of this round, which closes the client too.
                if (link.server < 0
                    || ::connect(link.server, reinterpret_cast<const sockaddr *>(&target), sizeof target)
                           != 0)
                    link.broken = true;
                setNonBlocking(link.client);
                if (link.server >= 0)
                    setNonBlocking(link.server);
            }
        }
        const std::chrono::milliseconds delay = m_delay;
        for (size_t i = 2; i < fds.size(); ++i) {
            Link &link = *owners[i];
            const bool fromClient = fds[i].fd == link.client;
            Direction &in = fromClient ? link.up : link.down;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                bool gotData = false;
                receive(fds[i].fd, in, delay, gotData);
                // Counts changes from request to answer, not pieces: two pieces from the client
                // followed by three from the server make one round trip. It is counted before the
                // answer is passed on, so a client that has its answer finds it in the count.
                if (gotData && fromClient)
                    link.awaitingAnswer = true;
                else if (gotData && link.awaitingAnswer) {
                    link.awaitingAnswer = false;
                    ++m_roundTrips;
                }
            }
        }
        const Clock::time_point now = Clock::now();
        for (Link &link : links) {
            // A broken link is left alone, since its server socket may be -1.
            if (!link.broken && (!link.up.flush(link.server, now) || !link.down.flush(link.client, now)))
                link.broken = true;
        }
        links.remove_if([](const Link &link) { return link.finished(); });
    }
}
