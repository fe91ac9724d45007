#pragma once

#include <QProcess>
#include <QString>

// "--demo": a simulated USB gateway runs beside the program on a pseudo-terminal, streaming
// frames and echoing the bursts it receives, and its port is added to the port list.
class DemoGateway
{
public:
    ~DemoGateway();
    // Starts the simulator; false with a reason when it cannot run.
    bool start(QString *error);
    QString portPath() const { return m_pty; }

private:
    QProcess m_proc;
    QString m_pty;
};
