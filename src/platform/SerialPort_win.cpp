#include "platform/SerialPort.h"

#include "platform/WinError.h"

#include <QMutex>

#include <windows.h>

#include <algorithm>

// The handle is overlapped so that the reader's wait never holds up the writer: a synchronous
// handle serialises every call on it. Read time-outs are off (a read waits for the count it
// asks), so readAll asks only for what the driver already holds and returns at once, and
// waitReadable waits for one byte with a bounded wait of its own; that byte is kept for the
// next read. Reads and waits stay on the reading thread; the writer has its own event.
struct SerialPort::Native {
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    QMutex pendingLock; // the reader keeps 'pending'; clearInput() empties it from another thread
    QByteArray pending;
    char oneByte = 0;

    Native()
    {
        readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Native()
    {
        if (readEvent) CloseHandle(readEvent);
        if (writeEvent) CloseHandle(writeEvent);
    }
};

namespace
{

// How long a write waits for the driver to take its bytes before it gives up.
constexpr DWORD kWriteStallMs = 2000;

bool fail(QString *error, DWORD code)
{
    if (error) *error = windowsErrorText(code);
    return false;
}

HANDLE handleOf(qintptr value)
{
    return value == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(value);
}

// Bytes the driver holds; -1 when the port is gone (a removed adapter fails here).
qint64 driverQueue(HANDLE h, DWORD *code)
{
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(h, &errors, &stat)) {
        *code = GetLastError();
        return -1;
    }
    return qint64(stat.cbInQue);
}

// Runs one overlapped transfer to its end; the count moved, or -1 with 'code'.
qint64 finish(HANDLE h, OVERLAPPED *ov, BOOL started, DWORD *code)
{
    DWORD done = 0;
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        *code = GetLastError();
        return -1;
    }
    if (!GetOverlappedResult(h, ov, &done, TRUE)) {
        *code = GetLastError();
        return -1;
    }
    return qint64(done);
}

} // namespace

SerialPort::~SerialPort()
{
    close();
    delete m_native;
}

bool SerialPort::open(QString *error)
{
    close();
    if (m_portName.isEmpty()) return fail(error, ERROR_FILE_NOT_FOUND);
    if (!m_native) m_native = new Native;
    if (!m_native->readEvent || !m_native->writeEvent) return fail(error, ERROR_NOT_ENOUGH_MEMORY);
    // COM10 and above open only through the device namespace; it serves every port.
    const QString path = m_portName.startsWith(QLatin1String("\\\\.\\"))
                             ? m_portName
                             : QStringLiteral("\\\\.\\") + m_portName;
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(error, GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    bool ok = GetCommState(h, &dcb);
    if (ok) {
        dcb.BaudRate = CBR_115200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fAbortOnError = FALSE; // an error must not stall every later read until cleared
        ok = SetCommState(h, &dcb);
    }
    if (ok) {
        COMMTIMEOUTS t{};
        t.WriteTotalTimeoutConstant = kWriteStallMs;
        ok = SetCommTimeouts(h, &t);
    }
    if (!ok) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return fail(error, code);
    }
    SetupComm(h, 64 * 1024, 16 * 1024); // a wish; the driver may keep its own sizes
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    {
        QMutexLocker lock(&m_native->pendingLock);
        m_native->pending.clear();
    }
    m_fd.store(reinterpret_cast<qintptr>(h));
    return true;
}

void SerialPort::close()
{
    const qintptr value = m_fd.exchange(-1);
    if (value != -1) CloseHandle(handleOf(value));
}

bool SerialPort::isOpen() const
{
    return m_fd.load() != -1;
}

qint64 SerialPort::bytesAvailable(QString *error) const
{
    const HANDLE h = handleOf(m_fd.load());
    if (h == INVALID_HANDLE_VALUE) {
        fail(error, ERROR_INVALID_HANDLE);
        return -1;
    }
    DWORD code = 0;
    const qint64 queued = driverQueue(h, &code);
    if (queued < 0) {
        fail(error, code);
        return -1;
    }
    QMutexLocker lock(&m_native->pendingLock);
    return queued + m_native->pending.size();
}

QByteArray SerialPort::readAll(QString *error)
{
    const HANDLE h = handleOf(m_fd.load());
    if (h == INVALID_HANDLE_VALUE) {
        fail(error, ERROR_INVALID_HANDLE);
        return {};
    }
    QByteArray out;
    {
        QMutexLocker lock(&m_native->pendingLock);
        out.swap(m_native->pending);
    }
    DWORD code = 0;
    const qint64 queued = driverQueue(h, &code);
    if (queued < 0) {
        if (out.isEmpty()) fail(error, code);
        return out;
    }
    if (queued == 0) return out;
    const qsizetype start = out.size();
    out.resize(start + queued);
    OVERLAPPED ov{};
    ov.hEvent = m_native->readEvent;
    ResetEvent(ov.hEvent);
    const BOOL started = ReadFile(h, out.data() + start, DWORD(queued), nullptr, &ov);
    const qint64 got = finish(h, &ov, started, &code);
    out.resize(start + std::max<qint64>(got, 0));
    if (got < 0 && out.isEmpty()) fail(error, code);
    return out;
}

bool SerialPort::write(const QByteArray &bytes, QString *error)
{
    const HANDLE h = handleOf(m_fd.load());
    if (h == INVALID_HANDLE_VALUE) return fail(error, ERROR_INVALID_HANDLE);
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        OVERLAPPED ov{};
        ov.hEvent = m_native->writeEvent;
        ResetEvent(ov.hEvent);
        DWORD code = 0;
        const BOOL started = WriteFile(h, p, DWORD(left), nullptr, &ov);
        const qint64 n = finish(h, &ov, started, &code);
        if (n < 0) return fail(error, code);
        if (n == 0)
            return fail(error, ERROR_TIMEOUT); // the write time-out ran out without progress
        p += n;
        left -= n;
    }
    return true;
}

bool SerialPort::clearInput(QString *error)
{
    const HANDLE h = handleOf(m_fd.load());
    if (h == INVALID_HANDLE_VALUE) return fail(error, ERROR_INVALID_HANDLE);
    {
        QMutexLocker lock(&m_native->pendingLock);
        m_native->pending.clear();
    }
    if (!PurgeComm(h, PURGE_RXCLEAR)) return fail(error, GetLastError());
    return true;
}

bool SerialPort::clearOutput(QString *error)
{
    const HANDLE h = handleOf(m_fd.load());
    if (h == INVALID_HANDLE_VALUE) return fail(error, ERROR_INVALID_HANDLE);
    if (!PurgeComm(h, PURGE_TXCLEAR)) return fail(error, GetLastError());
    return true;
}

int SerialPort::waitReadable(int timeoutMs, QString *error) const
{
    const HANDLE h = handleOf(m_fd.load());
    if (h == INVALID_HANDLE_VALUE) {
        fail(error, ERROR_INVALID_HANDLE);
        return -1;
    }
    {
        QMutexLocker lock(&m_native->pendingLock);
        if (!m_native->pending.isEmpty()) return 1;
    }
    DWORD code = 0;
    const qint64 queued = driverQueue(h, &code);
    if (queued != 0 || timeoutMs <= 0)
        return queued != 0 ? 1 : 0; // a failure (gone port) is for the next read to report

    // Wait for one byte; it is kept for the next read.
    OVERLAPPED ov{};
    ov.hEvent = m_native->readEvent;
    ResetEvent(ov.hEvent);
    if (!ReadFile(h, &m_native->oneByte, 1, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
        return 1; // the read reports why
    if (WaitForSingleObject(ov.hEvent, DWORD(timeoutMs)) != WAIT_OBJECT_0) CancelIoEx(h, &ov);
    DWORD done = 0;
    const bool finished = GetOverlappedResult(h, &ov, &done, TRUE);
    if (finished && done == 1) {
        QMutexLocker lock(&m_native->pendingLock);
        m_native->pending.append(m_native->oneByte);
        return 1;
    }
    if (!finished && GetLastError() != ERROR_OPERATION_ABORTED)
        return 1; // failed for another reason than the cancel: the read reports it
    return 0;
}
