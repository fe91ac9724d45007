/*
 * Builds the port list from QSerialPortInfo, keeping the bare port name on Windows and the device
 * path elsewhere, and then appends the entries from TVR_SERIAL_PORTS that are not yet listed.
 */
#include "platform/SerialPort.h"

#include <QSerialPortInfo>

#include <algorithm>

QList<SerialPort::Info> SerialPort::availablePorts()
{
    QList<Info> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
#ifdef Q_OS_WIN
        ports.append({info.portName(), info.description()}); // COM3; open() adds the \\.\ prefix
#else
        ports.append({info.systemLocation(), info.description()});
#endif
    }

    // Pseudo-terminals (a simulated gateway) are not among the system's serial ports.
    const QStringList extra =
        qEnvironmentVariable("TVR_SERIAL_PORTS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &entry : extra) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // An entry without '=' is all path; "/dev/pts/3=Sim" splits into the path /dev/pts/3 and
        // the description Sim.
        const QString path = (eq < 0 ? entry : entry.left(eq)).trimmed();
        if (path.isEmpty()) continue;
        QString description = eq < 0 ? QString() : entry.mid(eq + 1).trimmed();
        if (description.isEmpty()) description = QStringLiteral("USB-CAN gateway (%1)").arg(path);
        // Duplicates are matched on the exact deviceName text, against both the system's ports and
        // the entries added earlier, so each path is listed once.
        const bool known = std::any_of(ports.cbegin(), ports.cend(),
                                       [&](const Info &p) { return p.deviceName == path; });
        if (!known) ports.append({path, description});
    }
    return ports;
}
