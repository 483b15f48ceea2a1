// What the main window costs the 7 ms transmit tick, which shares the GUI
// thread with painting. Starts the program as it really starts, shows the
// window on the RC-car page and measures, one phase after the other:
//   - the time from process start to the window's first paint;
//   - the program's CPU with the window idle, the background animating;
//   - with motion on, the same once the background has come to rest, a
//     minute after the window was shown (the bench gives no input);
//   - a bare Qt precise timer writing an RC frame to a pty every 7 ms;
//   - a transmission to the transmitter simulator with the virtual wheel and
//     pedals moving (the background still at rest): the program's CPU and
//     the intervals between frames;
//   - with motion on, the transmission once more after a mouse move has set
//     the background going again.
// The frames are timed as they arrive, by simulators on a thread of their
// own, so the GUI thread's load does not blur the reading. Run it under a
// display:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/window_load [seconds per phase]
//   [--reduce-motion]

#include "framearrivals.h"

#include "support/tempenvironment.h"
#include "support/transmittersimulator.h"
#include "support/virtualcontrollers.h"

#include "app/mainwindow.h"
#include "app/program.h"
#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"
#include "link/crsftypes.h"
#include "link/inputdevice.h"
#include "link/quorvexserialport.h"
#include "platform/joytypes.h"
#include "veltui/ambientbackground.h"
#include "veltui/motion.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QSerialPort>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using velt::test::TransmitterSimulator;

namespace {

using velt::bench::Arrivals;
using velt::bench::nowUs;

using Clock = std::chrono::steady_clock;

double seconds = 10.0;
bool reduceMotion = false;
Clock::time_point mainEntered;

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Seconds since the kernel started this process (10 ms resolution).
double secondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses; starttime is
    // field 22 of the whole line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double start = fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - start;
}

struct IntervalStats {
    size_t count = 0;
    double meanUs = 0;
    double p50DevUs = 0;
    double p99DevUs = 0;
    double p999DevUs = 0;
    double maxDevUs = 0;
};

IntervalStats intervalStats(const std::vector<qint64>& times)
{
    IntervalStats s;
    if (times.size() < 3)
        return s;
    std::vector<double> deviations;
    double sum = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        const double interval = double(times[i] - times[i - 1]);
        sum += interval;
        deviations.push_back(std::abs(interval - 7000.0));
    }
    std::sort(deviations.begin(), deviations.end());
    const auto at = [&deviations](double q) { return deviations[size_t(q * double(deviations.size() - 1))]; };
    s.count = deviations.size();
    s.meanUs = sum / double(deviations.size());
    s.p50DevUs = at(0.5);
    s.p99DevUs = at(0.99);
    s.p999DevUs = at(0.999);
    s.maxDevUs = deviations.back();
    return s;
}

void printIntervals(const char* name, const IntervalStats& s)
{
    std::printf("%-26s %6zu intervals, mean %.3f ms; |interval - 7 ms|: p50 %.3f, p99 %.3f, p99.9 %.3f, "
                "max %.3f ms\n",
        name, s.count, s.meanUs / 1000, s.p50DevUs / 1000, s.p99DevUs / 1000, s.p999DevUs / 1000,
        s.maxDevUs / 1000);
}

// The simulators and their clock, on a thread of their own.
class DeviceThread {
public:
    DeviceThread()
    {
        thread.start();
        context.moveToThread(&thread);
        run([this] {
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
    }
    ~DeviceThread()
    {
        run([this] {
            transmitter.reset();
            bare.reset();
        });
        thread.quit();
        thread.wait();
    }

    void run(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection);
    }
    double cpuSeconds()
    {
        double cpu = 0;
        run([&cpu] { cpu = threadCpuSeconds(); });
        return cpu;
    }

    QThread thread;
    QObject context;
    std::unique_ptr<TransmitterSimulator> transmitter;
    std::unique_ptr<TransmitterSimulator> bare;
    Arrivals programArrivals;
    Arrivals bareArrivals;
};

// Drives the measured run from inside the program's event loop.
class Bench : public QObject {
public:
    Bench() : QObject(qApp)
    {
        wheel = controllers.plugWheel();
        pedals = controllers.plugPedals();
        const QString port = devices.transmitter->portName();
        quorvex::QuorvexSerialPort::setPortLister([port] {
            quorvex::SerialPortEntry entry;
            entry.portName = port;
            return QList<quorvex::SerialPortEntry> {entry};
        });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !window) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (auto* main = widget ? qobject_cast<MainWindow*>(widget->window()) : nullptr) {
                window = main;
                startToPaint = secondsSinceProcessStart();
                mainToPaint = std::chrono::duration<double>(Clock::now() - mainEntered).count();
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

    // The program's share of one core over a span: the simulators' thread
    // does not count.
    template<typename F>
    double programCpuPercent(F&& during)
    {
        const double process = processCpuSeconds();
        const double devicesCpu = devices.cpuSeconds();
        const auto begin = Clock::now();
        during();
        const double span = std::chrono::duration<double>(Clock::now() - begin).count();
        const double cpu = (processCpuSeconds() - process) - (devices.cpuSeconds() - devicesCpu);
        return 100.0 * cpu / span;
    }

    void run()
    {
        std::printf("platform %s, window %dx%d, motion %s\n", qPrintable(QGuiApplication::platformName()),
            window->width(), window->height(), reduceMotion ? "reduced" : "on");
        std::printf("%-26s %.3f s (from main: %.3f s)\n", "start to window shown", startToPaint, mainToPaint);
        velt::Motion::instance()->setReduced(reduceMotion);
        window->showPage(MainWindow::CarPage);
        const auto shown = Clock::now();
        wait(2.0);
        const double idle = programCpuPercent([this] { wait(seconds); });
        std::printf("%-26s %.2f %% of one core\n", "CPU, window idle", idle);
        if (velt::Motion::enabled()) {
            // The background rests a minute after the window was shown.
            const double sinceShown = std::chrono::duration<double>(Clock::now() - shown).count();
            wait(std::max(0.0, double(velt::AmbientBackground::kRestAfterMs) / 1000.0 + 1.0 - sinceShown));
            const double resting = programCpuPercent([this] { wait(seconds); });
            std::printf("%-26s %.2f %% of one core\n", "CPU, idle, at rest", resting);
        }

        printIntervals("bare precise timer", bareTimerIntervals());

        auto* controller = window->findChild<quorvex::QuorvexController*>();
        const bool connected = controller->connectSerial(devices.transmitter->portName(), 115200)
            && controller->connectWheelBase(deviceIndex(wheel))
            && controller->connectPedals(deviceIndex(pedals));
        wait(0.2);
        controller->start();
        if (!connected || !controller->isRunning()) {
            std::printf("the transmission did not start\n");
            QCoreApplication::exit(1);
            return;
        }
        // The wheel sweeps and the throttle pumps, as when driving.
        QTimer mover;
        mover.setInterval(10);
        const auto moveStart = Clock::now();
        QObject::connect(&mover, &QTimer::timeout, [this, moveStart] {
            const double t = std::chrono::duration<double>(Clock::now() - moveStart).count();
            controllers.setAxis(wheel, quorvex::JoyAxis::X, std::sin(t * 1.3));
            controllers.setAxis(pedals, quorvex::JoyAxis::Z, 1.0 - (1.0 + std::sin(t * 0.7)));
        });
        mover.start();
        wait(1.0);
        devices.programArrivals.start(seconds);
        const double transmitting = programCpuPercent([this] { wait(seconds); });
        const IntervalStats program = intervalStats(devices.programArrivals.stop());
        mover.stop();
        controller->stop();
        printIntervals("program transmitting", program);
        std::printf("%-26s %.2f %% of one core\n", "CPU, transmitting", transmitting);

        if (velt::Motion::enabled()) {
            // Someone moves the mouse: the background animates again.
            QMouseEvent move(QEvent::MouseMove, QPointF(700, 400), QPointF(700, 400), Qt::NoButton,
                Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window->windowHandle(), &move);
            mover.start();
            controller->start();
            wait(1.0);
            const double animating = programCpuPercent([this] { wait(seconds); });
            mover.stop();
            controller->stop();
            std::printf("%-26s %.2f %% of one core\n", "CPU, transmitting, moving", animating);
        }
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

    IntervalStats bareTimerIntervals()
    {
        QSerialPort port(devices.bare->portName());
        port.open(QIODevice::ReadWrite);
        int channels[quorvex::CrsfProtocol::kChannelCount];
        std::fill(std::begin(channels), std::end(channels), 992);
        const QByteArray frame = quorvex::CrsfProtocol::buildRcChannels(channels);
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(7);
        QObject::connect(&timer, &QTimer::timeout, [&port, &frame] { port.write(frame); });
        timer.start();
        wait(1.0);
        devices.bareArrivals.start(seconds);
        wait(seconds);
        const IntervalStats stats = intervalStats(devices.bareArrivals.stop());
        timer.stop();
        return stats;
    }

    DeviceThread devices;
    velt::test::VirtualControllers controllers;
    int wheel = -1;
    int pedals = -1;
    MainWindow* window = nullptr;
    double startToPaint = 0;
    double mainToPaint = 0;
};

void createBench()
{
    new Bench;
}

} // namespace

int main(int argc, char* argv[])
{
    mainEntered = Clock::now();
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--reduce-motion")
            reduceMotion = true;
        else if (const double s = QByteArray(argv[i]).toDouble(); s > 0)
            seconds = s;
    }
    // Profiles and settings of this run stay in a temporary folder.
    velt::test::TempEnvironment environment;
    qAddPreRoutine(createBench);
    return quorvex::runProgram(argc, argv);
}
