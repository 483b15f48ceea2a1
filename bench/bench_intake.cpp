// CPU cost of the controller's telemetry intake. One iteration is one second
// of what a transmitter sends while a car drives: link statistics at 10 Hz,
// GPS at 5 Hz, attitude at 10 Hz, a battery frame, car motion at 20 or 50 Hz
// and a few text lines, handed over in the pieces a 15 ms serial poll reads.
// The time per iteration is the CPU time per second of stream; it should stay
// a small fraction of one core.

#include "controller/quorvexcontroller.h"
#include "link/crsfprotocol.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

using quorvex::CrsfProtocol;
using quorvex::QuorvexController;

namespace {

constexpr int kPollMs = 15;

QByteArray frame(uint8_t type, const QByteArray& payload)
{
    QByteArray f;
    f.append(char(0xC8));
    f.append(char(payload.size() + 2));
    f.append(char(type));
    f.append(payload);
    f.append(char(CrsfProtocol::crc8(f.constData() + 2, f.size() - 2)));
    return f;
}

void put16(QByteArray& out, long v)
{
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
}

void put32(QByteArray& out, long v)
{
    put16(out, (v >> 16) & 0xFFFF);
    put16(out, v & 0xFFFF);
}

QByteArray linkStatistics(int n)
{
    QByteArray p;
    p.append(char(60 + n % 5)).append(char(62 + n % 3)).append(char(100 - n % 4)).append(char(8));
    p.append(char(n % 2)).append(char(7)).append(char(3)).append(char(55 + n % 6));
    p.append(char(99)).append(char(6));
    return frame(0x14, p);
}

QByteArray gps(int n)
{
    QByteArray p;
    put32(p, std::lround((48.137 + n * 1e-6) * 1e7));
    put32(p, std::lround((11.575 + n * 2e-6) * 1e7));
    put16(p, 300 + n % 50);
    put16(p, (n * 37) % 36000);
    put16(p, 1000 + 520);
    p.append(char(9));
    return frame(0x02, p);
}

QByteArray attitude(int n)
{
    QByteArray p;
    put16(p, std::lround(std::sin(n * 0.1) * 2000));
    put16(p, std::lround(std::cos(n * 0.1) * 1500));
    put16(p, (n * 97) % 31415);
    return frame(0x1E, p);
}

QByteArray motion(int n)
{
    QByteArray p;
    p.append(char(n & 0xFF));
    put16(p, std::lround(std::sin(n * 0.05) * 400));
    put16(p, std::lround(std::cos(n * 0.07) * 800));
    put16(p, 1000 + n % 40);
    return frame(0x23, p);
}

QByteArray battery(int n)
{
    QByteArray p;
    put16(p, 74 - n % 2);
    put16(p, 15);
    p.append(char(0)).append(char(1)).append(char(64));
    p.append(char(81));
    return frame(0x08, p);
}

// One second of stream, cut into serial reads.
QList<QByteArray> oneSecond(int motionHz, qsizetype* bytes)
{
    std::vector<std::pair<int, QByteArray>> events;
    for (int i = 0; i < 10; ++i) {
        events.emplace_back(i * 100, linkStatistics(i));
        events.emplace_back(i * 100 + 37, attitude(i));
    }
    for (int i = 0; i < 5; ++i)
        events.emplace_back(i * 200 + 11, gps(i));
    for (int i = 0; i < motionHz; ++i)
        events.emplace_back(i * 1000 / motionHz + 3, motion(i));
    events.emplace_back(500, battery(0));
    events.emplace_back(250, QByteArray("RX: link ok, rate 250Hz\n"));
    events.emplace_back(750, QByteArray("TX: temp 41C\n"));
    std::stable_sort(
        events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QList<QByteArray> reads;
    QByteArray pending;
    int pollEnd = kPollMs;
    *bytes = 0;
    for (const auto& [atMs, data] : events) {
        while (atMs >= pollEnd) {
            if (!pending.isEmpty())
                reads.append(pending);
            pending.clear();
            pollEnd += kPollMs;
        }
        pending += data;
        *bytes += data.size();
    }
    if (!pending.isEmpty())
        reads.append(pending);
    return reads;
}

QuorvexController* controller()
{
    static QuorvexController* c = new QuorvexController();
    return c;
}

void BM_IntakeOneSecond(benchmark::State& state)
{
    QuorvexController* c = controller();
    const QMetaObject* meta = c->metaObject();
    const QMetaMethod intake = meta->method(meta->indexOfSlot("onSerialDataReceived(QByteArray)"));
    qsizetype bytes = 0;
    const QList<QByteArray> reads = oneSecond(int(state.range(0)), &bytes);

    for (auto _ : state) {
        for (const QByteArray& read : reads)
            intake.invoke(c, Qt::DirectConnection, Q_ARG(QByteArray, read));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // Seconds of stream per second of CPU; its inverse is the share of a core.
    state.counters["stream_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["reads"] = double(reads.size());
}
BENCHMARK(BM_IntakeOneSecond)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The controller's profile store writes to the user's folders; keep it
    // out of them.
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toLocal8Bit() + '/' + name);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete controller();
    return 0;
}
