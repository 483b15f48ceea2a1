// Cost of one 7 ms tick, car and helicopter: reading the controllers, shaping
// every channel and packing the RC-channels frame, without the write to the
// port. The budget is 7 ms; a tick should take microseconds and allocate
// nothing. The program fails when a tick allocates, so the CI smoke run
// catches it.

#include "controller/quorvexcontroller.h"
#include "platform/virtualgamecontrollerbackend.h"
#include "profiles/profilemanager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

std::atomic<bool> countAllocations {false};
std::atomic<long> allocations {0};
bool allocatedInTick = false;

void countAllocation()
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

#if defined(__SANITIZE_ADDRESS__)
// Qt's containers and strings allocate with malloc, past operator new; the
// sanitizer's allocator sees them all.
constexpr bool kCountInNew = false;
void onMalloc(const volatile void*, std::size_t)
{
    countAllocation();
}
void onFree(const volatile void*) { }
#else
// Without the sanitizer only operator new is counted.
constexpr bool kCountInNew = true;
#endif

} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, std::size_t), void (*freeHook)(const volatile void*));
#endif

void* operator new(std::size_t size)
{
    if (kCountInNew)
        countAllocation();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Qt's JSON reader allocates with the nothrow form; it must come from the
// same heap as the delete below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (kCountInNew)
        countAllocation();
    return std::malloc(size ? size : 1);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace quorvex {

// Reaches the car and helicopter paths without a transmitter behind them.
class QuorvexControllerProbe {
public:
    static void carTick(QuorvexController& c)
    {
        c.pollInputs();
        if (c.isHelicopterMode() || !c.m_wheelBase->isConnected())
            return;
        c.buildCarChannels();
        const auto fs = c.frameState.lock();
        CrsfProtocol::packRcChannels(fs->transmit.channels.data(), fs->transmit.frame.data());
    }
    static void heliTick(QuorvexController& c)
    {
        c.pollInputs();
        if (!c.isHelicopterMode() || !c.m_heliJoystick->isConnected())
            return;
        c.buildHelicopterChannels();
        const auto fs = c.frameState.lock();
        CrsfProtocol::packRcChannels(fs->transmit.channels.data(), fs->transmit.frame.data());
    }
    // What a start does for the helicopter, without a transmitter to start.
    static void startSoftStart(QuorvexController& c) { c.frameState.lock()->heli.softStartActive = true; }
    // The bench alone reads it, on the thread that ticks.
    static const char* frame(const QuorvexController& c)
    {
        return c.frameState.lock()->transmit.frame.data();
    }
};

} // namespace quorvex

namespace {

using quorvex::JoyAxis;
using quorvex::QuorvexController;
using quorvex::QuorvexControllerProbe;
namespace Mode = quorvex::ButtonMappingMode;

void discardMessages(QtMsgType, const QMessageLogContext&, const QString&) { }

// A car with everything the tick can do switched on: soft start, both
// throttle checks, smooth deceleration, gear limits, a pit button, reverse
// and LED buttons and ten mapped channels of every mode.
struct Car {
    Car()
    {
        backend = std::make_shared<quorvex::VirtualGameControllerBackend>();
        quorvex::GameControllerBackend::setCurrent(backend);
        backend->plugStandardSet(); // 0 wheel, 1 pedals, 2 shifter
        controller = std::make_unique<QuorvexController>();
        QuorvexController& c = *controller;
        ok = c.connectWheelBase(0) && c.connectPedals(1) && c.connectShifter(2);

        quorvex::AxisSettings s;
        s.smoothDeceleration = true;
        s.gearThrottleLimitEnabled = true;
        s.gearThrottleLimitPercent = {40, 60, 80, 100, 100, 100, 100};
        s.reverseEnabled = true;
        s.reverseButtonIndex = 5;
        s.steering.curve = 2;
        s.steering.expo = 0.3f;
        s.steering.deadzone = 0.05f;
        s.throttle.curve = 1;
        c.setAxisSettings(s);

        quorvex::ButtonMappings m;
        const int modes[] = {
            Mode::Press, Mode::Toggle, Mode::HoldToRaise, Mode::HoldToLower, Mode::SwitchPosition};
        for (int channel = 2; channel <= 11; ++channel) {
            quorvex::ButtonMapping mapping;
            mapping.buttonIndex = channel + 6;
            mapping.extraButtons = {128 + channel % 4, 144};
            mapping.channel = channel;
            mapping.mode = modes[channel % 5];
            m.mappings.append(mapping);
        }
        quorvex::ButtonMapping pit;
        pit.buttonIndex = 20;
        pit.channel = 3;
        pit.activatesPitLimiter = true;
        m.mappings.append(pit);
        c.setButtonMappings(m);

        // Mid-corner on part throttle in third gear, a few buttons held.
        backend->setAxis(0, JoyAxis::X, 45000);
        backend->setAxis(1, JoyAxis::Z, 20000);
        backend->setAxis(1, JoyAxis::Rz, 65535);
        for (int button : {8, 10, 12, 15})
            backend->setButton(0, button, true);
        backend->setButton(2, 2, true);
        for (int i = 0; i < 200; ++i) // settle the debounce and the first-use tables
            QuorvexControllerProbe::carTick(c);
    }

    ~Car()
    {
        controller.reset();
        quorvex::GameControllerBackend::setCurrent(nullptr);
    }

    std::shared_ptr<quorvex::VirtualGameControllerBackend> backend;
    std::unique_ptr<QuorvexController> controller;
    bool ok = false;
};

// A helicopter with everything its frame can do switched on, on the car's
// backend: joystick, throttle and differential pedals, dual rates, both
// curves, soft start, the arm switch armed and twelve mapped channels over
// the three controllers.
struct Heli {
    explicit Heli(quorvex::VirtualGameControllerBackend& backend)
    {
        quorvex::VirtualControllerSpec spec;
        spec.instanceName = QStringLiteral("Bench Joystick");
        const int joystick = backend.plug(spec);
        spec.instanceName = QStringLiteral("Bench Throttle");
        const int throttle = backend.plug(spec);
        spec.instanceName = QStringLiteral("Bench Rudder");
        const int pedals = backend.plug(spec);

        controller = std::make_unique<QuorvexController>();
        QuorvexController& c = *controller;
        c.profileManager()->ensureActiveForVehicleType(
            QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        ok = c.isHelicopterMode() && c.connectHeliJoystick(joystick) && c.connectHeliThrottle(throttle)
            && c.connectHeliPedals(pedals);

        quorvex::HelicopterConfig h = c.helicopterConfig();
        h.pedalsDifferential = true;
        h.pedalsAxis2 = 6;
        h.rollConfig.expo = 0.4f;
        h.pitchConfig.curve = 2;
        h.throttleConfig.deadzone = 0.05f;
        h.pitchCurve.enabled = true;
        h.pitchCurve.points = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
        h.throttleCurve.enabled = true;
        h.throttleCurve.points = {0.0f, 0.6f, 0.7f, 0.8f, 0.9f};
        h.softStart = true;
        h.softStartSec = 3600;
        h.arm.enabled = true;
        h.armAtIdle = false; // arms without a running transmission
        h.dualRates.activeMode = 1;
        c.setHelicopterConfig(h);
        c.setHeliArmed(true);
        QuorvexControllerProbe::startSoftStart(c);

        quorvex::ButtonMappings m;
        const int modes[] = {
            Mode::Press, Mode::Toggle, Mode::HoldToRaise, Mode::HoldToLower, Mode::SwitchPosition};
        for (int channel = 4; channel <= 15; ++channel) {
            quorvex::ButtonMapping mapping;
            mapping.buttonIndex = (channel % 3) * 160 + channel;
            mapping.extraButtons = {128 + channel % 4, 160 + 144};
            mapping.channel = channel;
            mapping.mode = modes[channel % 5];
            m.mappings.append(mapping);
        }
        c.setButtonMappings(m);

        // Hovering with a little cyclic and rudder, a few switches held.
        backend.setAxis(joystick, JoyAxis::X, 40000);
        backend.setAxis(joystick, JoyAxis::Y, 30000);
        backend.setAxis(throttle, JoyAxis::Z, 36000);
        backend.setAxis(pedals, JoyAxis::Rx, 20000);
        backend.setAxis(pedals, JoyAxis::Slider0, 10000);
        for (int button : {4, 7, 10})
            backend.setButton(joystick, button, true);
        backend.setButton(throttle, 5, true);
        backend.setButton(pedals, 8, true);
        for (int i = 0; i < 200; ++i)
            QuorvexControllerProbe::heliTick(c);
    }

    std::unique_ptr<QuorvexController> controller;
    bool ok = false;
};

Car* car = nullptr;
Heli* heli = nullptr;

void runTicks(benchmark::State& state, QuorvexController& c, void (*tick)(QuorvexController&), bool checked)
{
    const long before = allocations.load();
    countAllocations = true;
    for (auto _ : state) {
        tick(c);
        benchmark::DoNotOptimize(QuorvexControllerProbe::frame(c));
    }
    countAllocations = false;
    const double perTick = double(allocations.load() - before) / double(state.iterations());
    state.counters["allocs/tick"] = perTick;
    if (perTick > 0 && checked)
        allocatedInTick = true;
}

// The tick as it runs in the program, minus the port write.
void BM_CarTick(benchmark::State& state)
{
    if (!car->ok) {
        state.SkipWithError("the virtual car did not connect");
        return;
    }
    QLoggingCategory::setFilterRules(state.range(0) ? QStringLiteral("quorvex.transmit.debug=true")
                                                    : QStringLiteral("quorvex.transmit.debug=false"));
    runTicks(state, *car->controller, &QuorvexControllerProbe::carTick, state.range(0) == 0);
    QLoggingCategory::setFilterRules(QString());
}
// 0: the periodic debug line switched off; 1: on (it allocates every 50th tick).
BENCHMARK(BM_CarTick)->Arg(0)->Arg(1);

void BM_HeliTick(benchmark::State& state)
{
    if (!heli->ok) {
        state.SkipWithError("the virtual helicopter did not connect");
        return;
    }
    runTicks(state, *heli->controller, &QuorvexControllerProbe::heliTick, true);
}
BENCHMARK(BM_HeliTick);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    qInstallMessageHandler(discardMessages);

#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
    benchmark::Initialize(&argc, argv);
    {
        Car theCar;
        car = &theCar;
        Heli theHeli(*theCar.backend);
        heli = &theHeli;
        benchmark::RunSpecifiedBenchmarks();
        heli = nullptr;
        car = nullptr;
    }
    benchmark::Shutdown();
    if (allocatedInTick) {
        std::fprintf(stderr, "bench_cartick: a tick allocated memory\n");
        return 1;
    }
    return 0;
}
