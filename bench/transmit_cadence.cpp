// How steadily the RC frames reach the transmitter while the rest of the
// program works. Starts the program as it really starts, transmits to the
// transmitter simulator with the virtual wheel and pedals, and times the
// frames as they arrive, next to a bare precise timer on a thread of its own
// writing to a second simulator in the same run. One phase after the other:
//   - idle: the window on the car page, the controls still;
//   - repainting: the car page's live widgets following a moving wheel;
//   - dialogs: each configuration dialog opened and closed in turn;
//   - API flood: a client sending small requests as fast as it can, never
//     reading the replies;
//   - API 1 MiB: a client sending 1 MiB messages as fast as it can;
//   - device listing: the Refresh button every 300 ms, each listing waiting
//     5 ms per controller as the system's listing does on its probes.
//   - settings 100 ms: the drive settings changed and saved every 100 ms,
//     as the dialogs and the API save them, each a profile written to disk.
// Build it in a release build and run it under a display:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/rel/bench/transmit_cadence [seconds per phase]

#include "framearrivals.h"

#include "support/tempenvironment.h"
#include "support/transmittersimulator.h"
#include "support/virtualcontrollers.h"

#include "api/websocketserver.h"
#include "app/mainwindow.h"
#include "app/program.h"
#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "link/crsftypes.h"
#include "link/inputdevice.h"
#include "link/quorvexserialport.h"
#include "platform/joytypes.h"

#include <QApplication>
#include <QDialog>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using velt::test::TransmitterSimulator;

namespace {

using velt::bench::Arrivals;
using velt::bench::nowUs;

using Clock = std::chrono::steady_clock;

double seconds = 10.0;

struct GapStats {
    size_t frames = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

GapStats gapStats(const std::vector<qint64>& times)
{
    GapStats s;
    s.frames = times.size();
    if (times.size() < 3)
        return s;
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back(double(times[i] - times[i - 1]) / 1000.0);
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&gaps](double q) { return gaps[size_t(q * double(gaps.size() - 1))]; };
    s.p50Ms = at(0.5);
    s.p99Ms = at(0.99);
    s.maxMs = gaps.back();
    return s;
}

// The simulators, and the bare timer writing to the second one, on threads
// of their own.
class DeviceThreads {
public:
    DeviceThreads()
    {
        simulators.start();
        bareThread.start();
        context.moveToThread(&simulators);
        bareContext.moveToThread(&bareThread);
        run(context, [this] {
            transmitter = std::make_unique<TransmitterSimulator>();
            bare = std::make_unique<TransmitterSimulator>();
            for (auto [sim, arrivals] :
                {std::pair {transmitter.get(), &programArrivals}, std::pair {bare.get(), &bareArrivals}}) {
                QObject::connect(sim, &TransmitterSimulator::frameReceived, sim, [arrivals](uint8_t type) {
                    if (type == quorvex::CrsfFrameType::RC_CHANNELS_PACKED)
                        arrivals->add(nowUs());
                });
            }
        });
        const QString barePort = bare->portName();
        run(bareContext, [this, barePort] {
            barePortHandle = std::make_unique<QSerialPort>(barePort);
            barePortHandle->open(QIODevice::ReadWrite);
            int channels[quorvex::CrsfProtocol::kChannelCount];
            std::fill(std::begin(channels), std::end(channels), 992);
            bareFrame = quorvex::CrsfProtocol::buildRcChannels(channels);
            bareTimer = std::make_unique<QTimer>();
            bareTimer->setTimerType(Qt::PreciseTimer);
            bareTimer->setInterval(7);
            QObject::connect(bareTimer.get(), &QTimer::timeout, [this] { barePortHandle->write(bareFrame); });
            bareTimer->start();
        });
    }
    ~DeviceThreads()
    {
        run(bareContext, [this] {
            bareTimer.reset();
            barePortHandle.reset();
        });
        run(context, [this] {
            transmitter.reset();
            bare.reset();
        });
        for (QThread* thread : {&bareThread, &simulators}) {
            thread->quit();
            thread->wait();
        }
    }

    static void run(QObject& where, const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&where, work, Qt::BlockingQueuedConnection);
    }

    QThread simulators;
    QThread bareThread;
    QObject context;
    QObject bareContext;
    std::unique_ptr<TransmitterSimulator> transmitter;
    std::unique_ptr<TransmitterSimulator> bare;
    std::unique_ptr<QSerialPort> barePortHandle;
    std::unique_ptr<QTimer> bareTimer;
    QByteArray bareFrame;
    Arrivals programArrivals;
    Arrivals bareArrivals;
};

// A remote-API client on a plain socket of its own thread: after the
// handshake it sends one message over and over as fast as the socket takes
// it and reads nothing; when the server closes it, it connects again.
class FloodClient {
public:
    FloodClient(quint16 port, std::string message) : port(port), message(std::move(message))
    {
        worker = std::thread([this] { loop(); });
    }
    ~FloodClient()
    {
        stopping = true;
        worker.join();
    }
    int messagesSent() const { return sent; }
    int connections() const { return connects; }

private:
    static std::string frame(const std::string& text)
    {
        std::string out;
        out.push_back(char(0x81));
        const size_t n = text.size();
        if (n < 126) {
            out.push_back(char(0x80 | n));
        } else if (n < 65536) {
            out.push_back(char(0x80 | 126));
            out.push_back(char(n >> 8));
            out.push_back(char(n & 0xff));
        } else {
            out.push_back(char(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                out.push_back(char((uint64_t(n) >> shift) & 0xff));
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        out.append(mask, 4);
        for (size_t i = 0; i < n; ++i)
            out.push_back(char(text[i] ^ mask[i % 4]));
        return out;
    }

    int connectOnce()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Version: 13\r\n\r\n";
        if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != ssize_t(head.size())) {
            ::close(fd);
            return -1;
        }
        std::string reply;
        char buffer[512];
        while (reply.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(fd);
                return -1;
            }
            reply.append(buffer, size_t(got));
        }
        ++connects;
        return fd;
    }

    void loop()
    {
        const std::string bytes = frame(message);
        while (!stopping) {
            const int fd = connectOnce();
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            while (!stopping) {
                size_t done = 0;
                while (done < bytes.size() && !stopping) {
                    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue;
                    if (n <= 0)
                        break;
                    done += size_t(n);
                }
                if (done < bytes.size())
                    break;
                ++sent;
            }
            ::close(fd);
        }
    }

    quint16 port;
    std::string message;
    std::atomic<bool> stopping {false};
    std::atomic<int> sent {0};
    std::atomic<int> connects {0};
    std::thread worker;
};

// Drives the measured run from inside the program's event loop.
class Bench : public QObject {
public:
    Bench() : QObject(nullptr)
    {
        wheel = controllers.plugWheel();
        pedals = controllers.plugPedals();
        const QString port = devices.transmitter->portName();
        quorvex::QuorvexSerialPort::setPortLister([port] {
            quorvex::SerialPortEntry entry;
            entry.portName = port;
            return QList<quorvex::SerialPortEntry> {entry};
        });
        MainWindow::setApiPort(0);
        MainWindow::setMdnsPort(0);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !window) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (auto* main = widget ? qobject_cast<MainWindow*>(widget->window()) : nullptr) {
                window = main;
                qApp->removeEventFilter(this);
                QTimer::singleShot(0, this, [this] { run(); });
            }
        }
        return false;
    }

private:
    void wait(double s)
    {
        QEventLoop loop;
        QTimer::singleShot(int(s * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    }

    void measure(const char* phase, const std::function<void()>& during = {})
    {
        devices.programArrivals.start(seconds);
        devices.bareArrivals.start(seconds);
        if (during)
            during();
        else
            wait(seconds);
        const GapStats program = gapStats(devices.programArrivals.stop());
        const GapStats bare = gapStats(devices.bareArrivals.stop());
        const double ratio = bare.p99Ms > 0 ? program.p99Ms / bare.p99Ms : 0;
        std::printf("| %-15s | %6zu | %6.2f | %6.2f | %7.2f | %6.2f | %6.2f | %7.2f | %5.2f |\n", phase,
            program.frames, program.p50Ms, program.p99Ms, program.maxMs, bare.p50Ms, bare.p99Ms, bare.maxMs,
            ratio);
        std::fflush(stdout);
    }

    void startMover()
    {
        mover.setInterval(10);
        const auto moveStart = Clock::now();
        QObject::connect(&mover, &QTimer::timeout, [this, moveStart] {
            const double t = std::chrono::duration<double>(Clock::now() - moveStart).count();
            controllers.setAxis(wheel, quorvex::JoyAxis::X, std::sin(t * 1.3));
            controllers.setAxis(pedals, quorvex::JoyAxis::Z, 1.0 - 0.3 * (1.0 + std::sin(t * 0.7)));
        });
        mover.start();
    }

    // Opens each configuration dialog as its button does, keeps it a moment
    // and closes it, until the phase ends.
    void cycleDialogs()
    {
        static const char* const openers[] = {"onConfigureAxes", "onConfigureEsc", "onConfigureButtons",
            "onConfigureLed", "onConfigureTransmission", "onConfigureReceiver", "onOpenWheelFfb",
            "onOpenMotionOutput"};
        int next = 0;
        int opened = 0;
        auto openedAt = Clock::now();
        auto closedAt = Clock::now();
        bool waitingForOpen = false;
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            const auto now = Clock::now();
            if (modal) {
                if (waitingForOpen) {
                    waitingForOpen = false;
                    openedAt = now;
                    ++opened;
                }
                if (now - openedAt > std::chrono::milliseconds(300)) {
                    if (auto* dialog = qobject_cast<QDialog*>(modal))
                        dialog->reject();
                    else
                        modal->close();
                    closedAt = now;
                }
                return;
            }
            if (waitingForOpen || now - closedAt < std::chrono::milliseconds(100))
                return;
            waitingForOpen = true;
            QMetaObject::invokeMethod(window, openers[next], Qt::QueuedConnection);
            next = (next + 1) % int(std::size(openers));
        });
        driver.start();
        wait(seconds);
        driver.stop();
        // A dialog still open ends with the phase.
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            wait(0.05);
        }
        dialogsOpened = opened;
    }

    void run()
    {
        std::printf("platform %s, window %dx%d, %.1f s per phase\n",
            qPrintable(QGuiApplication::platformName()), window->width(), window->height(), seconds);
        window->showPage(MainWindow::CarPage);
        auto* controller = window->findChild<quorvex::QuorvexController*>();
        auto* server = window->findChild<quorvex::WebSocketServer*>();
        const bool connected = controller->connectSerial(devices.transmitter->portName(), 115200)
            && controller->connectWheelBase(deviceIndex(wheel))
            && controller->connectPedals(deviceIndex(pedals));
        wait(0.3);
        controller->start();
        if (!connected || !controller->isRunning() || !server || server->port() == 0) {
            std::printf("the transmission or the API did not start\n");
            QCoreApplication::exit(1);
            return;
        }
        wait(1.0);
        std::printf("| phase           | frames | p50 ms | p99 ms |  max ms | bare50 | bare99 | baremax | "
                    "p99 x |\n|---|---|---|---|---|---|---|---|---|\n");
        measure("idle");

        startMover();
        measure("repainting");

        measure("dialogs", [this] { cycleDialogs(); });

        {
            FloodClient flood(server->port(), R"({"event":"get_esc_mode"})");
            measure("API flood");
            std::printf(
                "  (flood: %d requests sent on %d connections)\n", flood.messagesSent(), flood.connections());
        }
        wait(0.5);
        {
            std::string big = R"({"event":"get_esc_mode","data":{"pad":[)";
            big.reserve(1024 * 1024 + 64);
            while (big.size() < 1024 * 1024 - 16)
                big += "0,";
            big += "0]}}";
            FloodClient flood(server->port(), big);
            measure("API 1 MiB");
            std::printf(
                "  (1 MiB: %d messages sent on %d connections)\n", flood.messagesSent(), flood.connections());
        }
        wait(0.5);
        {
            controllers.backend().setListingWaitMs(5);
            QTimer refresh;
            refresh.setInterval(300);
            QObject::connect(&refresh, &QTimer::timeout,
                [this] { QMetaObject::invokeMethod(window, "onRefreshInputDevices"); });
            refresh.start();
            measure("device listing");
            controllers.backend().setListingWaitMs(0);
        }
        {
            QTimer change;
            change.setInterval(100);
            int changes = 0;
            QObject::connect(&change, &QTimer::timeout, [controller, &changes] {
                quorvex::AxisSettings settings = controller->axisSettings();
                settings.decelRate = settings.decelRate == 20 ? 21 : 20;
                controller->setAxisSettings(settings);
                ++changes;
            });
            change.start();
            measure("settings 100 ms");
            std::printf("  (settings: %d changes saved)\n", changes);
        }
        mover.stop();
        std::printf("  (dialogs opened: %d)\n", dialogsOpened);
        const bool stillRunning = controller->isRunning();
        controller->stop();
        if (!stillRunning)
            std::printf("the transmission stopped during the run\n");
        window->close();
    }

    int deviceIndex(int device) const
    {
        const QUuid id = controllers.backend().spec(device).instanceId;
        for (const quorvex::InputDeviceInfo& info : quorvex::InputDevice::enumerateDevices()) {
            if (info.guidInstance == id)
                return info.index;
        }
        return -1;
    }

    DeviceThreads devices;
    velt::test::VirtualControllers controllers;
    QTimer mover;
    int wheel = -1;
    int pedals = -1;
    int dialogsOpened = 0;
    MainWindow* window = nullptr;
};

Bench* bench = nullptr;

// Gone while the application still runs its threads' hand-overs: as a
// child of the application object it would go after that, and the timer
// on the bare timer's thread would be torn down from this one.
void deleteBench()
{
    delete bench;
    bench = nullptr;
}

void createBench()
{
    bench = new Bench;
    qAddPostRoutine(deleteBench);
}

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (const double s = QByteArray(argv[i]).toDouble(); s > 0)
            seconds = s;
    }
    // Profiles and settings of this run stay in a temporary folder.
    velt::test::TempEnvironment environment;
    qAddPreRoutine(createBench);
    return quorvex::runProgram(argc, argv);
}
