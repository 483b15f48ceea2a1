// Cost of the motion-telemetry sender's 16 ms tick and of the wheel's 20 ms
// force-feedback tick, with the heap allocations each makes per tick.

#include "controller/controllertiming.h"
#include "controller/motiontelemetrysender.h"
#include "controller/quorvexcontroller.h"
#include "link/crsftypes.h"
#include "platform/gamecontrollerbackend.h"
#include "platform/virtualgamecontrollerbackend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_allocations {0};

} // namespace

// Counts heap allocations. Outside the sanitizer builds malloc itself is
// counted (Qt's containers allocate with it); under the sanitizers, which own
// malloc, only operator new is.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsMalloc = false;
#else
constexpr bool kCountsMalloc = true;

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) noexcept
{
    __libc_free(p);
}
}
#endif

// Every plain form of operator new and delete is replaced, so that they
// always pair up.
namespace {

void* countedAllocation(std::size_t size) noexcept
{
    if (!kCountsMalloc)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

using quorvex::ControllerTiming;
using quorvex::MotionTelemetrySender;
using quorvex::QuorvexController;

// Ticks driven by hand: the timers never fire, and samples stay fresh.
ControllerTiming benchTiming()
{
    ControllerTiming t;
    t.motionSenderIntervalMs = 3600 * 1000;
    t.motionSenderGStaleMs = 3600 * 1000;
    t.motionSenderAttitudeStaleMs = 3600 * 1000;
    t.ffbIntervalMs = 3600 * 1000;
    t.ffbFreshMs = 3600 * 1000;
    return t;
}

QMetaMethod slot(const QObject& object, const char* signature)
{
    return object.metaObject()->method(object.metaObject()->indexOfMethod(signature));
}

void reportAllocations(benchmark::State& state, long before)
{
    state.counters[kCountsMalloc ? "allocs/tick" : "news/tick"] = benchmark::Counter(
        double(g_allocations.load() - before) / double(state.iterations()), benchmark::Counter::kDefaults);
}

// Streaming to a listener on the loopback interface, with the driver's
// controls read at every tick.
void BM_MotionSenderTick(benchmark::State& state)
{
    QUdpSocket listener;
    listener.bind(QHostAddress(QHostAddress::LocalHost), 0);
    ControllerTiming::setCurrent(benchTiming());
    MotionTelemetrySender sender;
    ControllerTiming::reset();
    sender.setTarget(QStringLiteral("127.0.0.1"), listener.localPort());
    sender.setControlsProvider([] {
        MotionTelemetrySender::Controls c;
        c.throttle = 0.6f;
        c.steering = -0.2f;
        c.gear = 2;
        return c;
    });
    sender.updateGForces(0.3f, -0.4f, 0.1f);
    sender.updateAttitude(2.0f, -3.0f, 170.0f);
    sender.setEnabled(true);
    const QMetaMethod tick = slot(sender, "tick()");

    int n = 0;
    long excluded = 0;
    const long before = g_allocations.load();
    for (auto _ : state) {
        tick.invoke(&sender, Qt::DirectConnection);
        // Keep the listener's buffer from filling up.
        if (++n % 256 == 0) {
            state.PauseTiming();
            const long a = g_allocations.load();
            while (listener.hasPendingDatagrams())
                listener.receiveDatagram();
            excluded += g_allocations.load() - a;
            state.ResumeTiming();
        }
    }
    reportAllocations(state, before + excluded);
    sender.setEnabled(false);
}
BENCHMARK(BM_MotionSenderTick);

// Streaming off, an open preview: smoothing only.
void BM_MotionSenderPreviewTick(benchmark::State& state)
{
    ControllerTiming::setCurrent(benchTiming());
    MotionTelemetrySender sender;
    ControllerTiming::reset();
    sender.updateGForces(0.3f, -0.4f, 0.1f);
    sender.updateAttitude(2.0f, -3.0f, 170.0f);
    const QMetaMethod tick = slot(sender, "tick()");

    const long before = g_allocations.load();
    for (auto _ : state)
        tick.invoke(&sender, Qt::DirectConnection);
    reportAllocations(state, before);
}
BENCHMARK(BM_MotionSenderPreviewTick);

QByteArray carMotionPayload(double lonG, double latG, double vertG)
{
    QByteArray p(1, '\x01');
    for (double g : {lonG, latG, vertG}) {
        const int mg = int(g * 1000);
        p.append(char((mg >> 8) & 0xFF));
        p.append(char(mg & 0xFF));
    }
    return p;
}

// Without a wheel (0) the tick only computes and publishes the level. With a
// force-feedback wheel (1), force feedback on, a steady corner plus a
// vertical jolt now and then, the tick also gives the wheel its forces as on
// the road ("forces/tick"). The virtual wheel's call log allocates for each
// force it is given (the evdev wheel's update is one ioctl); the tick itself
// allocates nothing.
void BM_FfbTick(benchmark::State& state)
{
    auto backend = std::make_shared<quorvex::VirtualGameControllerBackend>();
    quorvex::GameControllerBackend::setCurrent(backend);
    quorvex::VirtualControllerSpec wheel;
    wheel.instanceName = QStringLiteral("Bench Wheel");
    wheel.axes = {quorvex::JoyAxis::X};
    wheel.forceFeedback = true;
    wheel.ffActuators = {quorvex::JoyAxis::X};
    backend->plug(wheel);

    ControllerTiming::setCurrent(benchTiming());
    {
        QuorvexController controller;
        ControllerTiming::reset();
        const bool withWheel = state.range(0) != 0;
        if (withWheel) {
            controller.connectWheelBase(0);
            controller.enableFfb();
        }
        const QMetaMethod frame = slot(controller, "onCrsfTelemetryFrame(uint8_t,QByteArray)");
        const QMetaMethod tick = slot(controller, "onFfbTick()");
        const QByteArray steady = carMotionPayload(0.2, 0.5, 0.0);
        const QByteArray jolt = carMotionPayload(0.2, 0.5, 1.5);
        frame.invoke(&controller, Qt::DirectConnection, Q_ARG(uint8_t, quorvex::CrsfFrameType::CAR_MOTION),
            Q_ARG(QByteArray, steady));

        int n = 0;
        long excluded = 0;
        long sends = 0;
        const long before = g_allocations.load();
        for (auto _ : state) {
            tick.invoke(&controller, Qt::DirectConnection);
            // A new sample every five ticks, as a car sends them; its intake
            // is not part of the tick.
            if (++n % 5 == 0) {
                state.PauseTiming();
                const long a = g_allocations.load();
                frame.invoke(&controller, Qt::DirectConnection,
                    Q_ARG(uint8_t, quorvex::CrsfFrameType::CAR_MOTION),
                    Q_ARG(QByteArray, n % 50 ? steady : jolt));
                excluded += g_allocations.load() - a;
                sends += backend->callLog(0).filter(QStringLiteral("params constant")).size();
                backend->clearCallLog(0);
                state.ResumeTiming();
            }
        }
        reportAllocations(state, before + excluded);
        state.counters["forces/tick"] = double(sends) / double(state.iterations());
    }
    quorvex::GameControllerBackend::setCurrent(nullptr);
}
BENCHMARK(BM_FfbTick)->ArgName("wheel")->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv)
{
    // The controller keeps profiles and settings: keep them out of the
    // user's folders.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt Bench"));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
