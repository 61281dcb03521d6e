// The instruments of "laubwald", synthesized sample by sample. Pitched samples are made
// at 33452 Hz (4 x 8363) and carry relative note +24, so that an XM C-4 plays them at
// their own rate; single-cycle and ensemble loops hold whole periods of every partial so
// they loop without a click.
#include "laubwaldInstruments.h"

#include <algorithm>
#include <cmath>

#include "meshBuilder.h"

namespace {

constexpr double kRate = 33452.0;  // C-4 with relative note +24
constexpr int kCycle = 128;        // one period of "C-4" (261.3 Hz) at kRate
constexpr double kTwoPi = 2.0 * M_PI;

std::vector<int16_t> toPcm(const std::vector<double>& signal, double peak) {
    double maximum = 1e-9;
    for (double v : signal) maximum = std::max(maximum, std::fabs(v));
    std::vector<int16_t> pcm(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) pcm[i] = int16_t(std::lround(signal[i] / maximum * peak * 32767.0));
    return pcm;
}

// One-shot samples end on silence, or their last frame would click when the voice stops.
void fadeTail(std::vector<double>& signal, double seconds) {
    size_t frames = std::min(signal.size(), size_t(seconds * kRate));
    for (size_t i = 0; i < frames; ++i) signal[signal.size() - 1 - i] *= double(i) / double(frames);
}

XmSampleDesc& pitchedSample(XmInstrumentDesc& instrument, std::vector<int16_t> pcm, const char* name) {
    XmSampleDesc& sample = instrument.addSample(std::move(pcm));
    sample.name = name;
    sample.relativeNote = 24;
    sample.oggRate = int32_t(kRate);
    return sample;
}

void loopWhole(XmSampleDesc& sample) {
    sample.loopMode = kXmLoopForward;
    sample.loopStart = 0;
    sample.loopLength = uint32_t(sample.pcm16.empty() ? sample.pcm8.size() : sample.pcm16.size());
}

// A waveform of whole harmonics, one period long.
std::vector<double> singleCycle(const std::vector<double>& harmonics) {
    std::vector<double> cycle(kCycle);
    for (int i = 0; i < kCycle; ++i)
        for (size_t h = 0; h < harmonics.size(); ++h)
            cycle[i] += harmonics[h] * std::sin(kTwoPi * double(h + 1) * i / kCycle);
    return cycle;
}

XmEnvelopeDesc envelope(std::vector<std::pair<uint16_t, uint16_t>> points, uint8_t type, uint8_t sustain = 0,
                        uint8_t loopStart = 0, uint8_t loopEnd = 0) {
    XmEnvelopeDesc e;
    e.points = std::move(points);
    e.type = type;
    e.sustain = sustain;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    return e;
}

constexpr uint8_t kOn = 1, kSustain = 2, kLoop = 4;

}  // namespace

void addLaubwaldInstruments(XmSongDesc& song) {
    ContentRandom random(0x1AB3A1Dull);

    {   // 1: ensemble pad. Three detuned copies of a soft saw; each partial sits on a whole
        // bin of the 16384-frame loop, so the chorus beats (2 Hz) repeat seamlessly.
        XmInstrumentDesc& pad = song.addInstrument("pad");
        const int loop = kCycle * 128;
        std::vector<double> signal(loop);
        for (int h = 1; h <= 14; ++h) {
            double amplitude = std::exp(-0.22 * h) / h;
            for (int detune : {-1, 0, 1}) {
                double phase = random.range(0, kTwoPi);
                double bin = 128.0 * h + detune;
                for (int i = 0; i < loop; ++i) signal[i] += amplitude * std::sin(kTwoPi * bin * i / loop + phase);
            }
        }
        XmSampleDesc& sample = pitchedSample(pad, toPcm(signal, 0.8), "pad");
        loopWhole(sample);
        sample.ogg = true;
        sample.oggQuality = 0.2f;
        pad.volumeEnvelope = envelope({{0, 0}, {36, 64}, {80, 54}}, kOn | kSustain, 2);
        pad.panningEnvelope = envelope({{0, 32}, {120, 44}, {240, 22}, {360, 32}}, kOn | kLoop, 0, 0, 3);
        pad.fadeout = 180;
    }
    {  // 2: bell, two-operator FM with an inharmonic ratio, ringing out.
        XmInstrumentDesc& bell = song.addInstrument("bell");
        const int frames = int(kRate * 1.7);
        const double f = kRate / kCycle;
        std::vector<double> signal(frames);
        for (int i = 0; i < frames; ++i) {
            double t = i / kRate;
            double index = 2.2 * std::exp(-t / 0.35) + 0.3;
            double attack = std::min(1.0, t / 0.002);
            signal[i] = attack * std::exp(-t / 0.55) *
                (std::sin(kTwoPi * f * t + index * std::sin(kTwoPi * 3.5 * f * t)) +
                 0.25 * std::exp(-t / 0.2) * std::sin(kTwoPi * 2.01 * f * t));
        }
        fadeTail(signal, 0.3);
        XmSampleDesc& sample = pitchedSample(bell, toPcm(signal, 0.95), "bell");
        sample.ogg = true;
        sample.oggQuality = 0.3f;
        bell.volumeEnvelope = envelope({{0, 64}, {200, 40}, {400, 0}}, kOn);
        bell.fadeout = 400;
    }
    {  // 3: plucked string, Karplus-Strong on a whole-period delay line.
        XmInstrumentDesc& pluck = song.addInstrument("pluck");
        const int frames = int(kRate * 0.9);
        std::vector<double> line(kCycle);
        double previous = 0;
        for (double& v : line) {  // a soft pick: lowpassed noise
            previous = 0.5 * previous + 0.5 * random.range(-1, 1);
            v = previous;
        }
        std::vector<double> signal(frames);
        for (int i = 0; i < frames; ++i) {
            int at = i % kCycle, next = (i + 1) % kCycle;
            signal[i] = line[at];
            line[at] = 0.996 * 0.5 * (line[at] + line[next]);
        }
        fadeTail(signal, 0.05);
        XmSampleDesc& sample = pitchedSample(pluck, toPcm(signal, 0.95), "pluck");
        sample.ogg = true;
        sample.oggQuality = 0.3f;
        sample.pan = 150;
        pluck.volumeEnvelope = envelope({{0, 64}, {24, 52}, {44, 0}}, kOn);
    }
    {  // 4: round bass, one period of a sine with a little second and third harmonic.
        XmInstrumentDesc& bass = song.addInstrument("bass");
        XmSampleDesc& sample = pitchedSample(bass, toPcm(singleCycle({1.0, 0.35, 0.12, 0.04}), 0.95), "bass");
        loopWhole(sample);
        bass.volumeEnvelope = envelope({{0, 0}, {2, 64}, {30, 46}, {200, 36}}, kOn | kSustain, 3);
        bass.fadeout = 900;
    }
    {  // 5: soft kick, a falling sine.
        XmInstrumentDesc& kick = song.addInstrument("kick");
        const int frames = int(kRate * 0.42);
        std::vector<double> signal(frames);
        double phase = 0;
        for (int i = 0; i < frames; ++i) {
            double t = i / kRate;
            phase += kTwoPi * (48 + 95 * std::exp(-t / 0.035)) / kRate;
            signal[i] = std::min(1.0, t / 0.003) * std::exp(-t / 0.11) * std::sin(phase);
        }
        fadeTail(signal, 0.1);
        XmSampleDesc& sample = pitchedSample(kick, toPcm(signal, 0.95), "kick");
        sample.ogg = true;
        sample.oggQuality = 0.2f;
        kick.volumeEnvelope = envelope({{0, 64}, {12, 48}, {24, 0}}, kOn);
    }
    {  // 6: shaker, a short burst of brightened noise, kept as 8-bit data.
        XmInstrumentDesc& shaker = song.addInstrument("shaker");
        const int frames = int(kRate * 0.09);
        std::vector<double> signal(frames);
        double last = 0;
        for (int i = 0; i < frames; ++i) {
            double t = i / kRate, white = random.range(-1, 1);
            signal[i] = (white - 0.7 * last) * std::min(1.0, t / 0.004) * std::exp(-t / 0.022);
            last = white;
        }
        fadeTail(signal, 0.02);
        std::vector<int16_t> pcm = toPcm(signal, 0.8);
        std::vector<int8_t> pcm8(pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) pcm8[i] = int8_t(pcm[i] / 256);
        XmSampleDesc& sample = shaker.addSample8(std::move(pcm8));
        sample.name = "shaker";
        sample.relativeNote = 24;
        sample.pan = 170;
        shaker.volumeEnvelope = envelope({{0, 64}, {3, 40}, {8, 0}}, kOn);
    }
    {  // 7: rain, a loop of soft noise with scattered drops, its ends cross-faded.
        XmInstrumentDesc& rain = song.addInstrument("rain");
        const double rate = 16726.0;  // C-4 plays it at this rate with relative note +12
        const int loop = int(rate * 1.6), fade = int(rate * 0.25);
        std::vector<double> raw(loop + fade);
        double low = 0, band = 0;
        for (double& v : raw) {
            double white = random.range(-1, 1);
            low += 0.35 * (white - low);
            band += 0.02 * (low - band);
            v = 0.6 * (low - band);
        }
        for (int drop = 0; drop < 70; ++drop) {
            int at = int(random.range(0, loop + fade - 400));
            double pitch = random.range(1400, 3600), size = random.range(0.2, 0.7);
            for (int i = 0; i < 400; ++i) {
                double t = i / rate;
                raw[at + i] += size * std::exp(-t / 0.004) * std::sin(kTwoPi * pitch * t * (1 + 8 * t));
            }
        }
        std::vector<double> signal(raw.begin(), raw.begin() + loop);
        for (int i = 0; i < fade; ++i) {  // the loop's head blends in what follows its end
            double w = double(i) / fade;
            signal[i] = w * raw[i] + (1 - w) * raw[loop + i];
        }
        XmSampleDesc& sample = rain.addSample(toPcm(signal, 0.7));
        sample.name = "rain";
        sample.relativeNote = 12;
        sample.oggRate = int32_t(rate);
        loopWhole(sample);
        sample.ogg = true;
        sample.oggQuality = 0.0f;
        rain.volumeEnvelope = envelope({{0, 64}, {10, 64}}, kOn | kSustain, 1);
        rain.panningEnvelope = envelope({{0, 24}, {150, 40}, {300, 24}}, kOn | kLoop, 0, 0, 2);
        rain.fadeout = 60;
    }
    {  // 8: flute, a nearly pure tone; a slow delayed vibrato comes with the instrument.
        XmInstrumentDesc& flute = song.addInstrument("flute");
        XmSampleDesc& sample = pitchedSample(flute, toPcm(singleCycle({1.0, 0.22, 0.09, 0.04, 0.015}), 0.9), "flute");
        loopWhole(sample);
        flute.volumeEnvelope = envelope({{0, 0}, {5, 52}, {12, 64}, {40, 56}}, kOn | kSustain, 3);
        flute.fadeout = 700;
        flute.vibratoType = 0;
        flute.vibratoSweep = 60;
        flute.vibratoDepth = 4;
        flute.vibratoRate = 12;
    }
    {  // 9: soft square for tracker arpeggios.
        XmInstrumentDesc& square = song.addInstrument("square");
        XmSampleDesc& sample =
            pitchedSample(square, toPcm(singleCycle({1.0, 0, 0.3, 0, 0.15, 0, 0.07, 0, 0.03}), 0.8), "square");
        loopWhole(sample);
        square.volumeEnvelope = envelope({{0, 0}, {3, 64}, {20, 40}, {60, 30}}, kOn | kSustain, 3);
        square.fadeout = 1200;
    }
    for (XmInstrumentDesc& instrument : song.instruments) instrument.keymap.fill(0);
}
