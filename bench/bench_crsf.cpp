// Cost of the transmit path's frame build and of the telemetry parser.
// The serial link carries about 11.5 KB/s; the parser should be orders of
// magnitude faster than that.

#include "link/crsfprotocol.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

using quorvex::CrsfProtocol;

namespace {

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

// Link statistics, GPS, attitude, motion and battery frames with a little
// text and noise between them, as a transmitter sends them.
QByteArray telemetryStream(int bytes)
{
    QRandomGenerator rng(7);
    const QList<QByteArray> frames = {
        frame(0x14, QByteArray(10, '\x40')), frame(0x02, QByteArray(15, '\x11')),
        frame(0x1E, QByteArray(6, '\x22')),  frame(0x23, QByteArray(7, '\x33')),
        frame(0x08, QByteArray(8, '\x44')),
    };
    QByteArray s;
    while (s.size() < bytes) {
        s += frames[rng.bounded(frames.size())];
        if (rng.bounded(10) == 0)
            s += "LOG: status ok\n";
    }
    return s;
}

void BM_BuildRcChannels(benchmark::State& state)
{
    int channels[16];
    for (int i = 0; i < 16; ++i)
        channels[i] = 172 + i * 100;
    for (auto _ : state) {
        QByteArray f = CrsfProtocol::buildRcChannels(channels);
        benchmark::DoNotOptimize(f.data());
    }
}
BENCHMARK(BM_BuildRcChannels);

void BM_PackRcChannels(benchmark::State& state)
{
    int channels[16];
    for (int i = 0; i < 16; ++i)
        channels[i] = 172 + i * 100;
    char out[CrsfProtocol::kRcFrameSize];
    for (auto _ : state) {
        CrsfProtocol::packRcChannels(channels, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PackRcChannels);

// Feeds the stream in 64-byte reads, as the serial port delivers it.
void BM_ParseTelemetryStream(benchmark::State& state)
{
    const QByteArray stream = telemetryStream(1 << 20);
    QList<QByteArray> chunks;
    for (int i = 0; i < stream.size(); i += 64)
        chunks.append(stream.mid(i, 64));
    CrsfProtocol parser;
    int frames = 0;
    QObject::connect(&parser, &CrsfProtocol::frameReceived, [&frames](uint8_t, const QByteArray&) { ++frames; });
    for (auto _ : state) {
        for (const QByteArray& c : chunks)
            parser.parseData(c);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_ParseTelemetryStream)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
