// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// comprobe: shows how a COM port answers the calls that QSerialPort makes on
// Windows: an overlapped WaitCommEvent for received bytes, its completion taken
// from an I/O completion port ("iocp") or from an event ("event"). On a real
// port the wait completes when bytes arrive and reports EV_RXCHAR; under wine 8
// with the "iocp" form it returns at once with an empty mask and posts nothing.
// It writes "!V" and CR, so a simulated device on the port answers.

// Usage: comprobe COM1 iocp|event
#include <cstdio>
#include <cstring>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    char path[64];
    std::snprintf(path, sizeof path, "\\\\.\\%s", argv[1]);
    const bool iocp = std::strcmp(argv[2], "iocp") == 0;
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("open failed %lu\n", GetLastError());
        return 1;
    }
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    std::printf("SetCommTimeouts %d\n", SetCommTimeouts(h, &t));
    std::printf("SetCommMask %d\n", SetCommMask(h, EV_RXCHAR));
    HANDLE port = nullptr;
    if (iocp) {
        port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
        std::printf("associate %p\n", (void*)CreateIoCompletionPort(h, port, 1, 0));
    }
    OVERLAPPED wait{}, write{};
    if (!iocp) wait.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD mask = 0;
    BOOL ok = WaitCommEvent(h, &mask, &wait);
    std::printf("WaitCommEvent returned %d, error %lu, mask %lu\n", ok, ok ? 0 : GetLastError(),
                mask);
    if (!iocp) write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ok = WriteFile(h, "!V\r", 3, nullptr, &write);
    std::printf("WriteFile returned %d, error %lu\n", ok, ok ? 0 : GetLastError());
    for (int i = 0; i < 4; ++i) {
        if (iocp) {
            DWORD n = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* ov = nullptr;
            BOOL got = GetQueuedCompletionStatus(port, &n, &key, &ov, 1500);
            std::printf("completion %d: %s, %lu bytes, error %lu\n", got,
                        ov == &wait    ? "WaitCommEvent"
                        : ov == &write ? "WriteFile"
                        : ov           ? "?"
                                       : "none",
                        n, got ? 0 : GetLastError());
        } else {
            HANDLE evs[2] = {wait.hEvent, write.hEvent};
            DWORD r = WaitForMultipleObjects(2, evs, FALSE, 1500);
            std::printf("event wait %lu\n", r);
            if (r == WAIT_OBJECT_0) {
                ResetEvent(wait.hEvent);
                std::printf("mask %lu\n", mask);
            }
            if (r == WAIT_OBJECT_0 + 1) ResetEvent(write.hEvent);
        }
    }
    COMSTAT st{};
    DWORD errs = 0;
    ClearCommError(h, &errs, &st);
    std::printf("waiting in queue: %lu\n", st.cbInQue);
    char buf[64]{};
    DWORD n = 0;
    OVERLAPPED rd{};
    rd.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!ReadFile(h, buf, sizeof buf - 1, &n, &rd) && GetLastError() == ERROR_IO_PENDING)
        GetOverlappedResult(h, &rd, &n, TRUE);
    std::printf("read %lu bytes: %s\n", n, buf);
    CloseHandle(h);
    return 0;
}
