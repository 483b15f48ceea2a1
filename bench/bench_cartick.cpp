// Cost of one 7 ms car tick: reading the wheel, pedals and shifter, shaping
// every channel and packing the RC-channels frame, without the write to the
// port. The budget is 7 ms; a tick should take microseconds and allocate
// nothing. The program fails when a tick allocates, so the CI smoke run
// catches it.

#include "controller/quorvexcontroller.h"
#include "platform/virtualgamecontrollerbackend.h"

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

} // namespace

void* operator new(std::size_t size)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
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

// Reaches the car path of the controller without a transmitter behind it.
class QuorvexControllerProbe {
public:
    static void carTick(QuorvexController& c)
    {
        c.pollInputs();
        if (c.isHelicopterMode() || !c.m_wheelBase->isConnected())
            return;
        c.buildCarChannels();
        CrsfProtocol::packRcChannels(c.transmit.channels.data(), c.transmit.frame.data());
    }
    static const char* frame(const QuorvexController& c) { return c.transmit.frame.data(); }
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

Car* car = nullptr;

void runTicks(benchmark::State& state)
{
    if (!car->ok) {
        state.SkipWithError("the virtual car did not connect");
        return;
    }
    QuorvexController& c = *car->controller;
    const long before = allocations.load();
    countAllocations = true;
    for (auto _ : state) {
        QuorvexControllerProbe::carTick(c);
        benchmark::DoNotOptimize(QuorvexControllerProbe::frame(c));
    }
    countAllocations = false;
    const double perTick = double(allocations.load() - before) / double(state.iterations());
    state.counters["allocs/tick"] = perTick;
    if (perTick > 0 && state.range(0) == 0)
        allocatedInTick = true;
}

// The tick as it runs in the program, minus the port write.
void BM_CarTick(benchmark::State& state)
{
    QLoggingCategory::setFilterRules(state.range(0) ? QStringLiteral("quorvex.transmit.debug=true")
                                                    : QStringLiteral("quorvex.transmit.debug=false"));
    runTicks(state);
    QLoggingCategory::setFilterRules(QString());
}
// 0: the periodic debug line switched off; 1: on (it allocates every 50th tick).
BENCHMARK(BM_CarTick)->Arg(0)->Arg(1);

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

    benchmark::Initialize(&argc, argv);
    {
        Car theCar;
        car = &theCar;
        benchmark::RunSpecifiedBenchmarks();
        car = nullptr;
    }
    benchmark::Shutdown();
    if (allocatedInTick) {
        std::fprintf(stderr, "bench_cartick: the car tick allocated memory\n");
        return 1;
    }
    return 0;
}
