#pragma once

#include "platform/UdpSocket.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// A UDP peer on a loopback address, answering on its own thread: the dialogs block the GUI
// thread while they wait, so the answers cannot come from the test's event loop.
class LoopbackPeer
{
public:
    // Returns the datagrams to send back to the sender of 'request' (none: stay silent).
    using Script = std::function<QList<QByteArray>(const QByteArray &request)>;

    ~LoopbackPeer() { stop(); }

    bool start(const QString &address, quint16 port, QString *error = nullptr)
    {
        if (!m_socket.open(error) || !m_socket.bind(address, port, error)) return false;
        m_stop = false;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        m_socket.close();
    }

    quint16 port() const { return m_socket.localPort(); }

    void setScript(Script script)
    {
        QMutexLocker lock(&m_mutex);
        m_script = std::move(script);
    }

    QList<QByteArray> received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

    void clearReceived()
    {
        QMutexLocker lock(&m_mutex);
        m_received.clear();
    }

private:
    void run()
    {
        while (!m_stop) {
            if (m_socket.waitReadable(20) <= 0) continue;
            UdpSocket::Datagram d;
            if (m_socket.recvFrom(65507, &d) != UdpSocket::Status::Ok) continue;
            QList<QByteArray> replies;
            {
                QMutexLocker lock(&m_mutex);
                m_received.append(d.data);
                if (m_script) replies = m_script(d.data);
            }
            for (const QByteArray &reply : replies)
                m_socket.sendTo(reply, d.address, d.port);
        }
    }

    UdpSocket m_socket;
    std::thread m_thread;
    std::atomic<bool> m_stop{true};
    mutable QMutex m_mutex;
    Script m_script;
    QList<QByteArray> m_received;
};
