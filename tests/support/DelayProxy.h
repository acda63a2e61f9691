#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

// A TCP proxy on loopback that stands for the office network between the
// program and a database server (FirebirdServer): it forwards a port of its
// own to the server's port, holds back every piece of data for a set delay
// in each direction, and counts the round trips, that is the bursts of
// requests that the server answered.
//
// It listens on 127.0.0.1 only and forwards to 127.0.0.1 only. Its thread is
// started by start() and ends with stop(), the destructor, or at the latest
// after the lifetime given to the constructor.
class DelayProxy
{
public:
    explicit DelayProxy(int targetPort, std::chrono::milliseconds delay = {},
                        std::chrono::seconds lifetime = std::chrono::minutes(30));
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    // Listens on a free loopback port; throws std::runtime_error on failure.
    void start();
    void stop();

    int port() const { return m_port; }
    // "127.0.0.1/<port>:<file>"
    QString connectionString(const QString &file) const;

    // The delay of each direction, for the data that arrives from now on.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    std::chrono::milliseconds delay() const { return m_delay; }

    // Round trips since the start or the last resetRoundTrips(), over all
    // connections.
    int roundTrips() const { return m_roundTrips; }
    void resetRoundTrips() { m_roundTrips = 0; }

private:
    void run();

    const int m_targetPort;
    std::atomic<std::chrono::milliseconds> m_delay;
    const std::chrono::seconds m_lifetime;
    std::atomic<int> m_roundTrips = 0;
    std::atomic<bool> m_stopping = false;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
};
