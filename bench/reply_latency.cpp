// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reply latency on a pseudo-terminal, the set-up program next to a bare QSerialPort
// program. The bench holds the line's device end and writes a 50-byte "#C" frame; the
// time runs until the 9-byte answer is read back:
//  - the set-up program (its real main window, offscreen): the frame flips the
//    channel's 4-20mA switch, and the redraw sends "!I" for that channel;
//  - the anchor: a bare QSerialPort program that answers each 50-byte frame at once.
// Each runs as a child process of its own, as a user's program would.
#include "bench/reply_latency.h"

#include <QApplication>
#include <QByteArray>
#include <QRadioButton>
#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "app/mainwindow.h"
#include "boundary/boundary.h"
#include "channel/record.h"
#include "controls/application.h"
#include "controls/button.h"
#include "controls/radiogroup.h"
#include "editor/channelpanel.h"
#include "serial/systemserialport.h"

extern char** environ;

namespace ktrv2::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int frameSize = 50;
constexpr int answerSize = 9;

// Child: the set-up program's main window on the line. It selects COM1 as a user
// does, then reads channel 0 once, so that the receiver takes "#C" frames.
int runApp(int argc, char** argv, const char* path)
{
    GuardedApplication app(argc, argv); // as in the program: its style, fonts and guard
    // Error boxes are printed; a reply time-out box (it has a caption of its own) is not.
    setMessageBox([](const std::string& caption, const std::string& text) {
        if (caption.empty()) std::fprintf(stderr, "error: %s\n", text.c_str());
    });
    SystemSerialPort port;
    PortMap map;
    map.map(1, QString::fromLocal8Bit(path));
    port.setPortMap(map);
    TForm1 form(port);
    form.show();
    form.radioGroup()->item(0)->click();
    QTimer::singleShot(form.timer1().interval() + 200, &form, [&form] {
        if (!form.portopen) {
            std::fputs("port did not open\n", stderr);
            QApplication::exit(1);
            return;
        }
        form.panel(0)->readButton()->click();
    });
    return QApplication::exec();
}

// Child: the anchor, written as a plain QSerialPort program would be.
int runAnchor(int argc, char** argv, const char* path)
{
    QCoreApplication app(argc, argv);
    QSerialPort port(QString::fromLocal8Bit(path));
    if (!port.open(QIODevice::ReadWrite)) return 1;
    port.setBaudRate(9600);
    QByteArray in;
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        in += port.readAll();
        while (in.size() >= frameSize) {
            in.remove(0, frameSize);
            port.write("!I0@0FA0\r", answerSize);
        }
    });
    port.write("!R0\r"); // ready
    return QCoreApplication::exec();
}

struct Line {
    int master = -1;
    int slave = -1;
    QByteArray path;

    bool open()
    {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        path = ::ptsname(master);
        return true;
    }
    ~Line()
    {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }

    // Reads exactly n bytes, or fails after timeoutMs without one.
    bool read(char* buf, int n, int timeoutMs) const
    {
        int got = 0;
        while (got < n) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1) return false;
            const ssize_t r = ::read(master, buf + got, static_cast<size_t>(n - got));
            if (r <= 0) return false;
            got += static_cast<int>(r);
        }
        return true;
    }
    void write(const QByteArray& bytes) const
    {
        if (::write(master, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size())
            std::perror("write");
    }
};

QByteArray channelFrame(int channel, bool fourToTwenty)
{
    TChannelRecord rec{};
    rec.current = 2000; // 10 mA
    rec.flags = static_cast<std::uint8_t>(flagOn | (fourToTwenty ? flag4to20 : 0));
    QByteArray f("#C");
    f += static_cast<char>('0' + channel);
    f.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    f += '\r';
    return f;
}

// One child on a fresh line; its figures are the latencies of `frames` frames.
bool measure(const char* self, const char* mode, int frames, std::vector<double>& out)
{
    Line line;
    if (!line.open()) return false;
    char* const args[] = {const_cast<char*>(self), const_cast<char*>(mode), line.path.data(),
                          nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, args, environ) != 0) return false;
    bool ok = true;
    char request[4];
    if (!line.read(request, 4, 10000) || std::memcmp(request, "!R0\r", 4) != 0) {
        std::fprintf(stderr, "%s: no request\n", mode);
        ok = false;
    }
    const bool app = std::strcmp(mode, "--reply-app") == 0;
    if (ok && app) {
        line.write(channelFrame(0, false)); // the answer to the request; no switch flips
        ::usleep(300000);
    }
    // Each frame flips one channel's switch; the first round only warms up.
    const int warmUp = 4 * 4;
    for (int i = 0; ok && i < warmUp + frames; ++i) {
        const int channel = i % channelCount;
        const bool fourToTwenty = (i / channelCount) % 2 == 0;
        const QByteArray frame = channelFrame(channel, fourToTwenty);
        char answer[answerSize];
        const Clock::time_point t0 = Clock::now();
        line.write(frame);
        if (!line.read(answer, answerSize, 2000) || answer[0] != '!' || answer[1] != 'I' ||
            (app && answer[2] != '0' + channel)) {
            std::fprintf(stderr, "%s: frame %d not answered\n", mode, i);
            ok = false;
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (i >= warmUp) out.push_back(ms);
        ::usleep(10000); // the program finishes its redraw, as at the line's pace
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return ok;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

} // namespace

int replyLatencyChild(int argc, char** argv)
{
    if (argc < 3) return -1;
    if (std::strcmp(argv[1], "--reply-app") == 0) return runApp(argc, argv, argv[2]);
    if (std::strcmp(argv[1], "--reply-anchor") == 0) return runAnchor(argc, argv, argv[2]);
    return -1;
}

bool replyLatency(const char* self, int frames, int rounds)
{
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Alternating rounds, so that a change in the machine's load falls on both.
    std::vector<double> app, anchor;
    for (int r = 0; r < rounds; ++r) {
        if (!measure(self, "--reply-anchor", frames, anchor)) return false;
        if (!measure(self, "--reply-app", frames, app)) return false;
    }
    const double a = percentile(app, 0.5), b = percentile(anchor, 0.5);
    const double a10 = percentile(app, 0.1), b10 = percentile(anchor, 0.1);
    std::printf("(d) \"#C\" flipping 4-20mA until \"!I\" is read back, unpaced, %zu frames\n",
                app.size());
    std::printf("  %-28s %10s %10s\n", "", "median ms", "p10 ms");
    std::printf("  %-28s %10.3f %10.3f\n", "bare QSerialPort program", b, b10);
    std::printf("  %-28s %10.3f %10.3f\n", "ktrv2-setup main window", a, a10);
    std::printf("  %-28s %9.2fx %9.2fx   (target: <= 1.50x)\n", "ratio", b > 0 ? a / b : 0.0,
                b10 > 0 ? a10 / b10 : 0.0);
    std::printf("  (p10 shows the path itself where a busy machine stretches the median)\n");
    return true;
}

} // namespace ktrv2::bench
